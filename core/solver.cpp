#include "core/solver.h"

#include "core/error.h"
#include "core/fpu.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <new>
#include <utility>

static_assert(LDBL_MANT_DIG == 64, "the solver needs the 80-bit extended long double");

namespace {

using Ext = long double;

// Arrays of 2^28 nodes or more are refused outright.
constexpr std::int32_t kMaxNodes = std::int32_t{1} << 28;

// Keeps the compiler from moving a floating-point operation across a test of
// the fault flags: the value is forced to memory before anything that follows.
inline void Settle(Ext& v) {
    asm volatile("" : "+m"(v) : : "memory");
}
inline void Settle(double& v) {
    asm volatile("" : "+m"(v) : : "memory");
}

inline long long RoundToInteger(Ext x);

// Extended arithmetic with the fault flags tested after every operation, so
// that the first operation to fault names the error.
struct Checked {
    static Ext Done(Ext r) {
        Settle(r);
        ThrowIfFpFault();
        return r;
    }
    static Ext Add(Ext a, Ext b) { return Done(a + b); }
    static Ext Sub(Ext a, Ext b) { return Done(a - b); }
    static Ext Mul(Ext a, Ext b) { return Done(a * b); }
    static Ext Div(Ext a, Ext b) { return Done(a / b); }
    static double Store(Ext a) {
        double d = static_cast<double>(a);
        Settle(d);
        ThrowIfFpFault();
        return d;
    }
    static long long Round(Ext a) {
        long long r = RoundToInteger(a);
        asm volatile("" : "+m"(r) : : "memory");
        ThrowIfFpFault();
        return r;
    }
};

// The quantities of the scheme that stay fixed for a whole calculation.
struct Scheme {
    TInputData in;
    double dx = 0;
    double dt = 0;
    Ext A = 0;   // (dx * dx) * (p * c)
    Ext E = 0;   // (p * c) * dx
    Ext t1h = 0; // t1 / 100, the model time of one percent
};

// The coefficients of one face: new T = ((c1 * neighbour) / A + k * T) + b.
struct Face {
    Ext k = 0;
    Ext b = 0;
};

// Coefficients held for the fast steps. They are subexpressions of the node
// formulas, so the products with the node values are made in the same order
// and round the same way as the formulas written out in full.
struct Coefficients {
    Ext c1 = 0; // (2 * Lyambda) * dt
    Ext cL = 0; // Lyambda * dt
    Ext kI = 0; // 1 - c1 / A
    Face face1; // alfa1, Tf1
    Face face2; // alfa2, Tf2
};

// The coefficients are computed in the order the node formulas meet them,
// each operation checked: node 0 divides by A first, so when A (and with it
// E) is zero that division is the first fault, as in the formulas in full.
// With A non-zero none of them can fault.
Face FaceCoefficients(const Scheme& s, Ext c1, double alfa, double Tf) {
    using C = Checked;
    const Ext ca = C::Mul(C::Mul(2, alfa), s.dt);
    const Ext k = C::Sub(C::Sub(1, C::Div(c1, s.A)), C::Div(ca, s.E));
    return {k, C::Div(C::Mul(ca, Tf), s.E)};
}

Coefficients MakeCoefficients(const Scheme& s) {
    using C = Checked;
    Coefficients k;
    k.c1 = C::Mul(C::Mul(2, s.in.Lyambda), s.dt);
    k.face1 = FaceCoefficients(s, k.c1, s.in.alfa1, s.in.Tf1);
    k.face2 = FaceCoefficients(s, k.c1, s.in.alfa2, s.in.Tf2);
    k.cL = C::Mul(s.in.Lyambda, s.dt);
    k.kI = C::Sub(1, C::Div(k.c1, s.A));
    return k;
}

// Rounds to the nearest 64-bit integer, ties to even (the x87 default
// rounding); a value beyond the range raises the invalid-operation flag.
inline long long RoundToInteger(Ext x) {
    long long r;
    asm volatile("fistpll %0" : "=m"(r) : "t"(x) : "st");
    return r;
}

// A face node written out in full, every operation checked:
//   X    := ((1 - ((2 L) dt) / A) - ((2 alfa) dt) / E) * T
//   Tnew := ((((2 L) dt) * neighbour) / A + X) + (((2 alfa) dt) * Tf) / E
double CheckedFace(const Scheme& s, double alfa, double Tf, double T, double neighbour) {
    using C = Checked;
    const Ext twoL = C::Mul(2, s.in.Lyambda);
    const Ext twoA = C::Mul(2, alfa);
    const Ext X = C::Mul(
        C::Sub(C::Sub(1, C::Div(C::Mul(twoL, s.dt), s.A)), C::Div(C::Mul(twoA, s.dt), s.E)), T);
    const Ext first = C::Div(C::Mul(C::Mul(twoL, s.dt), neighbour), s.A);
    const Ext last = C::Div(C::Mul(C::Mul(twoA, s.dt), Tf), s.E);
    return C::Store(C::Add(C::Add(first, X), last));
}

// An inner node written out in full, every operation checked:
//   X    := (1 - ((2 L) dt) / A) * T
//   Tnew := ((L dt) * (right + left)) / A + X
double CheckedInner(const Scheme& s, double left, double T, double right) {
    using C = Checked;
    const Ext X = C::Mul(C::Sub(1, C::Div(C::Mul(C::Mul(2, s.in.Lyambda), s.dt), s.A)), T);
    const Ext sum = C::Add(right, left);
    return C::Store(C::Add(C::Div(C::Mul(C::Mul(s.in.Lyambda, s.dt), sum), s.A), X));
}

// One whole step from the previous values `old` into `out`, checked operation
// by operation in the order time, node 0, node N, inner nodes ascending, then
// the progress value. Throws the first fault. Returns the new time.
double CheckedStep(const Scheme& s, double time, const double* old, double* out,
                   long long& progress) {
    using C = Checked;
    const std::int32_t n = s.in.N;
    const double newTime = C::Store(C::Add(time, s.dt));
    out[0] = CheckedFace(s, s.in.alfa1, s.in.Tf1, old[0], old[1]);
    out[n] = CheckedFace(s, s.in.alfa2, s.in.Tf2, old[n], old[n - 1]);
    for (std::int32_t i = 1; i < n; ++i)
        out[i] = CheckedInner(s, old[i - 1], old[i], old[i + 1]);
    progress = C::Round(C::Div(newTime, s.t1h));
    return newTime;
}

// One step with the held coefficients; the fault flags are tested by the
// caller once per step.
inline double FastStep(const Scheme& s, const Coefficients& k, double time, const double* old,
                       double* out, long long& progress) {
    const std::int32_t n = s.in.N;
    const Ext A = s.A;
    const double newTime = static_cast<double>(static_cast<Ext>(time) + s.dt);
    out[0] = static_cast<double>(((k.c1 * old[1]) / A + k.face1.k * old[0]) + k.face1.b);
    out[n] = static_cast<double>(((k.c1 * old[n - 1]) / A + k.face2.k * old[n]) + k.face2.b);
    const Ext cL = k.cL;
    const Ext kI = k.kI;
    for (std::int32_t i = 1; i < n; ++i)
        out[i] = static_cast<double>((cL * (static_cast<Ext>(old[i + 1]) + old[i - 1])) / A +
                                     kI * old[i]);
    progress = RoundToInteger(static_cast<Ext>(newTime) / s.t1h);
    return newTime;
}

// Storage for the nodes; a size that cannot be had is "Out of memory".
template <class Make> auto Allocate(Make make) {
    try {
        return make();
    } catch (const std::bad_alloc&) {
        Fail(messages::kOutOfMemory);
    } catch (const std::length_error&) {
        Fail(messages::kOutOfMemory);
    }
}

} // namespace

std::vector<double> CalculateTemperatureField(const TInputData& input, const StepCallback& onStep) {
    using C = Checked;
    // N + 1 in 32-bit arithmetic that wraps around, as the node count is kept.
    const auto count = static_cast<std::int32_t>(static_cast<std::uint32_t>(input.N) + 1u);
    if (count <= 0 || count >= kMaxNodes)
        Fail(messages::kRangeCheck);
    const auto size = static_cast<std::size_t>(count);
    // Every step writes its new values into the other of two arrays, so the
    // previous step's values stay whole until the step is complete.
    std::vector<double> T = Allocate([&] { return std::vector<double>(size, input.Tn); });
    std::unique_ptr<double[]> spare =
        Allocate([&] { return std::make_unique_for_overwrite<double[]>(size); });
    double* current = T.data();
    double* next = spare.get();

    ClearFpFaults();
    Scheme s;
    s.in = input;
    s.dx = C::Store(C::Div(input.H, static_cast<Ext>(input.N)));
    const double M = input.alfa1 > input.alfa2 ? input.alfa1 : input.alfa2;
    const Ext D = C::Add(C::Mul(M, s.dx), input.Lyambda);
    // 0.8 of the stability limit p c dx^2 / (2 (Lyambda + alfa dx)) of a face
    // node, taken with the larger coefficient; 0.4L is the extended value.
    s.dt = C::Store(C::Div(C::Mul(C::Mul(s.dx, s.dx), C::Mul(C::Mul(0.4L, input.p), input.c)), D));
    s.A = C::Mul(C::Mul(s.dx, s.dx), C::Mul(input.p, input.c));
    s.E = C::Mul(C::Mul(input.p, input.c), s.dx);
    s.t1h = C::Div(input.t1, 100);

    const Coefficients k = MakeCoefficients(s);
    double time = 0;
    for (;;) {
        long long progress = 0;
        double newTime = FastStep(s, k, time, current, next, progress);
        Settle(newTime);
        if (X87FaultRaised()) {
            // Replay the step from its saved start, every operation checked,
            // to name the first fault. (Flags left by the caller's own work
            // in onStep land here too; the replay then finds no fault.)
            ClearFpFaults();
            newTime = CheckedStep(s, time, current, next, progress);
        }
        std::swap(current, next);
        const double previous = time;
        time = newTime;
        onStep(static_cast<std::int32_t>(static_cast<std::uint64_t>(progress)));
        if (time > input.t1)
            break;
        if (!(time > previous))
            Fail(messages::kTimeStalled);
    }
    if (current != T.data())
        std::copy(current, current + size, T.data());
    return T;
}
