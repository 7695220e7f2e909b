#include "core/solver/scheme.h"

#include "core/solver/kernel_choice.h"

#include "core/error.h"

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
    if (input.body != Body::Plate && !(input.R >= 0))
        Fail(messages::kNegativeRadius);
    const Steps steps = StepsOf<CheckedOps>(input);
    s.dx = steps.dx;
    s.dt = steps.dt;
    if (input.body == Body::Plate) {
        s.A = C::Mul(C::Mul(s.dx, s.dx), C::Mul(input.p, input.c));
        s.E = C::Mul(C::Mul(input.p, input.c), s.dx);
    }
    s.t1h = C::Div(input.t1, 100);
    return s;
}

namespace {

// w and G of every node of a body, by Ops.
template <class Ops> void FillBody(const Scheme& s, BodyCoefficients& b) {
    const TInputData& in = s.in;
    const Ext pc = Ops::Mul(in.p, in.c);
    for (std::int32_t i = 0; i <= in.N; ++i) {
        b.G[static_cast<std::size_t>(i)] = Ops::Store(ConductanceOf<Ops>(in, s.dx, i));
        b.w[static_cast<std::size_t>(i)] =
            Ops::Store(Ops::Div(s.dt, Ops::Mul(pc, ShellOf<Ops>(in, s.dx, i))));
    }
    b.G[static_cast<std::size_t>(in.N) + 1] = Ops::Store(ConductanceOf<Ops>(in, s.dx, in.N + 1));
}

// A body's coefficients: computed with nothing tested, then, where a flag
// went up, again with every operation checked to name the first fault.
std::unique_ptr<BodyCoefficients> BodyCoefficientsOf(const Scheme& s) {
    auto b = std::make_unique<BodyCoefficients>();
    const auto nodes = static_cast<std::size_t>(s.in.N) + 1;
    try {
        b->w.resize(nodes);
        b->G.resize(nodes + 1);
    } catch (const std::bad_alloc&) {
        Fail(messages::kOutOfMemory);
    }
    b->Tf1 = s.in.Tf1;
    b->Tf2 = s.in.Tf2;
    b->solid = IsSolid(s.in.body, s.in.R);
    ClearFpFaults();
    FillBody<PlainOps>(s, *b);
    if (X87FaultRaised()) {
        ClearFpFaults();
        FillBody<CheckedOps>(s, *b);
    }
    ClearFpFaults();
    return b;
}

} // namespace

Coefficients::Coefficients() = default;
Coefficients::Coefficients(Coefficients&&) noexcept = default;
Coefficients& Coefficients::operator=(Coefficients&&) noexcept = default;
Coefficients::~Coefficients() = default;

Coefficients Coefficients::Of(const Scheme& s, const Tuning& tuning) {
    using C = CheckedOps;
    Coefficients k;
    if (s.in.body != Body::Plate) {
        // The vector kernel holds one set of coefficients for every node; a
        // body's differ from node to node.
        k.body = BodyCoefficientsOf(s);
        return k;
    }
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

double CheckedBodyNode(const BodyCoefficients& b, std::int32_t n, std::int32_t i,
                       const double* old) {
    using C = CheckedOps;
    const auto at = static_cast<std::size_t>(i);
    const double T = old[i];
    const double left = i > 0 ? old[i - 1] : b.solid ? T : b.Tf1;
    const double right = i < n ? old[i + 1] : b.Tf2;
    const Ext inflow =
        C::Sub(C::Mul(b.G[at + 1], C::Sub(right, T)), C::Mul(b.G[at], C::Sub(T, left)));
    return C::Store(C::Add(T, C::Mul(b.w[at], inflow)));
}

bool UniformStays(const Scheme& s, const Coefficients& k) {
    const double Tn = s.in.Tn;
    ClearFpFaults();
    // A body's inner node 1 stands for all: its change is a sum of products
    // with zero differences, whatever its coefficients.
    double T = k.body ? BodyNodeValue(k.body->w[1], k.body->G[1], k.body->G[2], Tn, Tn, Tn)
                      : InnerNode(k.cL, k.kI, s.A, Tn, Tn, Tn);
    Settle(T);
    const bool flags = X87FaultRaised();
    ClearFpFaults();
    return !flags && std::memcmp(&T, &Tn, sizeof T) == 0;
}

} // namespace solver_internal
