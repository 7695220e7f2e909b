#include "core/solver/scheme.h"

#include "core/solver/kernel_choice.h"

#include <cstring>
#include <new>

namespace solver_internal {

namespace {

// The coefficients of a face, each operation checked: node 0 divides by A
// first, so when A (and with it E) is zero that division is the first fault,
// as in the formulas in full. With A non-zero none of them can fault.
Face FaceCoefficients(const Scheme& s, Ext c1, double alfa, double Tf) {
    using C = CheckedOps;
    const Ext ca = C::Mul(C::Mul(2, alfa), s.dt);
    const Ext k = C::Sub(C::Sub(1, C::Div(c1, s.A)), C::Div(ca, s.E));
    return {k, C::Div(C::Mul(ca, Tf), s.E)};
}

} // namespace

Scheme Scheme::Of(const TInputData& input) {
    using C = CheckedOps;
    Scheme s;
    s.in = input;
    const Steps steps = StepsOf<CheckedOps>(input);
    s.dx = steps.dx;
    s.dt = steps.dt;
    s.A = C::Mul(C::Mul(s.dx, s.dx), C::Mul(input.p, input.c));
    s.E = C::Mul(C::Mul(input.p, input.c), s.dx);
    s.t1h = C::Div(input.t1, 100);
    return s;
}

Coefficients::Coefficients() = default;
Coefficients::Coefficients(Coefficients&&) noexcept = default;
Coefficients& Coefficients::operator=(Coefficients&&) noexcept = default;
Coefficients::~Coefficients() = default;

Coefficients Coefficients::Of(const Scheme& s, const Tuning& tuning) {
    using C = CheckedOps;
    Coefficients k;
    k.c1 = C::Mul(C::Mul(2, s.in.Lyambda), s.dt);
    k.face1 = FaceCoefficients(s, k.c1, s.in.alfa1, s.in.Tf1);
    k.face2 = FaceCoefficients(s, k.c1, s.in.alfa2, s.in.Tf2);
    k.cL = C::Mul(s.in.Lyambda, s.dt);
    k.kI = C::Sub(1, C::Div(k.c1, s.A));
    // The vector kernel's constants raise no flag.
    k.vector.reset(new (std::nothrow) KernelChoice(tuning, k.cL, k.kI, s.A));
    return k;
}

double CheckedFace(const Scheme& s, double alfa, double Tf, double T, double neighbour) {
    using C = CheckedOps;
    const Ext twoL = C::Mul(2, s.in.Lyambda);
    const Ext twoA = C::Mul(2, alfa);
    const Ext X = C::Mul(
        C::Sub(C::Sub(1, C::Div(C::Mul(twoL, s.dt), s.A)), C::Div(C::Mul(twoA, s.dt), s.E)), T);
    const Ext first = C::Div(C::Mul(C::Mul(twoL, s.dt), neighbour), s.A);
    const Ext last = C::Div(C::Mul(C::Mul(twoA, s.dt), Tf), s.E);
    return C::Store(C::Add(C::Add(first, X), last));
}

double CheckedInner(const Scheme& s, double left, double T, double right) {
    using C = CheckedOps;
    const Ext X = C::Mul(C::Sub(1, C::Div(C::Mul(C::Mul(2, s.in.Lyambda), s.dt), s.A)), T);
    const Ext sum = C::Add(right, left);
    return C::Store(C::Add(C::Div(C::Mul(C::Mul(s.in.Lyambda, s.dt), sum), s.A), X));
}

bool UniformStays(const Scheme& s, const Coefficients& k) {
    const double Tn = s.in.Tn;
    ClearFpFaults();
    double T = InnerNode(k.cL, k.kI, s.A, Tn, Tn, Tn);
    Settle(T);
    const bool flags = X87FaultRaised();
    ClearFpFaults();
    return !flags && std::memcmp(&T, &Tn, sizeof T) == 0;
}

} // namespace solver_internal
