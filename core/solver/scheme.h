#pragma once

// The scheme of the plate, the long cylinder and the sphere: the grid step
// and the time step, the quantities fixed for a run, and the node formulas,
// in the form the fast steps use (coefficients held for the run) and
// written out in full with every operation checked (for the replay that
// names a step's first fault). The one place where a body's formulas are.
//
// Every expression is evaluated in 80-bit extended precision and rounded to
// double only where it is stored (dx, dt, the node values).

#include "core/fpu.h"
#include "core/sheet.h"

#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

static_assert(LDBL_MANT_DIG == 64, "the scheme needs the 80-bit extended long double");

namespace solver_tuning {
struct Tuning;
}

namespace solver_internal {

using solver_tuning::Tuning;
using Ext = long double;

class KernelChoice;

// Keeps the compiler from moving a floating-point operation across a test of
// the fault flags: the value is forced to memory before anything that follows.
inline void Settle(Ext& v) {
    asm volatile("" : "+m"(v) : : "memory");
}
inline void Settle(double& v) {
    asm volatile("" : "+m"(v) : : "memory");
}

// Rounds to the nearest 64-bit integer, ties to even (the x87 default
// rounding); a value beyond the range raises the invalid-operation flag.
inline long long RoundToInteger(Ext x) {
    long long r;
    asm volatile("fistpll %0" : "=m"(r) : "t"(x) : "st");
    return r;
}

// Extended arithmetic with nothing tested: the flags it raises are the
// caller's to look at or to throw away.
struct PlainOps {
    static Ext Add(Ext a, Ext b) { return a + b; }
    static Ext Sub(Ext a, Ext b) { return a - b; }
    static Ext Mul(Ext a, Ext b) { return a * b; }
    static Ext Div(Ext a, Ext b) { return a / b; }
    // Rounded to double as stored: a value kept in a register would not be.
    static double Store(Ext a) {
        volatile double stored = static_cast<double>(a);
        return stored;
    }
};

// Extended arithmetic with the fault flags tested after every operation, so
// that the first operation to fault names the error (an AppError).
struct CheckedOps {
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

// The grid step and the time step of a run.
struct Steps {
    double dx = 0;
    double dt = 0;
};

// A cylinder's or a sphere's node i as a finite volume: the heat it holds is
// p c V T, and heat reaches it through the surface between it and each
// neighbour (or the fluid at a face) at the rate G (T_neighbour - T). The
// common factor of every area and volume (2 pi per unit length, 4 pi) is
// left out: it cancels.
//   area at radius r:  S = r (cylinder), r^2 (sphere)
//   V_i: the shell between the midpoints to the neighbours (half a cell at a
//        face): (b - a)(a + b) / 2, (b - a)(a^2 + a b + b^2) / 3
//   G_i: between nodes i - 1 and i, Lyambda S(R + (i - 1/2) dx) / dx;
//        G_0 = alfa1 S(R) from fluid 1 (none on the axis or at the centre of
//        a solid body), G_{N+1} = alfa2 S(R + N dx) from fluid 2.
struct BodyNode {
    Ext V = 0;
    Ext left = 0;  // G_i
    Ext right = 0; // G_{i+1}
};

// The radius of node i + half (half = 0 or -1/2), R + (i + half) dx.
template <class Ops> Ext RadiusOf(const TInputData& in, double dx, std::int32_t i, Ext half) {
    return Ops::Add(in.R, Ops::Mul(Ops::Add(static_cast<Ext>(i), half), dx));
}

template <class Ops> Ext AreaAt(Body body, Ext r) {
    return body == Body::Cylinder ? r : Ops::Mul(r, r);
}

// The conductance G_i, i = 0 .. N + 1.
template <class Ops> Ext ConductanceOf(const TInputData& in, double dx, std::int32_t i) {
    if (i == 0)
        return IsSolid(in.body, in.R) ? 0 : Ops::Mul(in.alfa1, AreaAt<Ops>(in.body, in.R));
    if (i == in.N + 1)
        return Ops::Mul(in.alfa2, AreaAt<Ops>(in.body, RadiusOf<Ops>(in, dx, in.N, 0)));
    return Ops::Div(Ops::Mul(in.Lyambda, AreaAt<Ops>(in.body, RadiusOf<Ops>(in, dx, i, -0.5L))),
                    dx);
}

// V_i, the shell of node i.
template <class Ops> Ext ShellOf(const TInputData& in, double dx, std::int32_t i) {
    const Ext a = i == 0 ? static_cast<Ext>(in.R) : RadiusOf<Ops>(in, dx, i, -0.5L);
    const Ext b = i == in.N ? RadiusOf<Ops>(in, dx, i, 0) : RadiusOf<Ops>(in, dx, i, 0.5L);
    const Ext width = Ops::Sub(b, a);
    if (in.body == Body::Cylinder)
        return Ops::Div(Ops::Mul(width, Ops::Add(a, b)), 2);
    return Ops::Div(
        Ops::Mul(width, Ops::Add(Ops::Add(Ops::Mul(a, a), Ops::Mul(a, b)), Ops::Mul(b, b))), 3);
}

template <class Ops> BodyNode BodyNodeOf(const TInputData& in, double dx, std::int32_t i) {
    return {ShellOf<Ops>(in, dx, i), ConductanceOf<Ops>(in, dx, i),
            ConductanceOf<Ops>(in, dx, i + 1)};
}

// A node stays free of oscillation while dt (G_i + G_{i+1}) <= p c V_i: its
// new value is then a weighted mean of the old ones. The time step is 0.8
// of the smallest such limit over all nodes. Among the inner nodes the
// limit is p c dx^2 / (2 Lyambda) throughout a cylinder and grows with r in
// a sphere, so the smallest is at node 0, 1, N - 1 or N (the centre of a
// solid sphere: p c dx^2 / (6 Lyambda)); only those are asked.
template <class Ops> double BodyTimeStep(const TInputData& in, double dx) {
    const Ext pc = Ops::Mul(in.p, in.c);
    Ext least = 0;
    bool first = true;
    for (const std::int32_t i : {std::int32_t{0}, std::int32_t{1}, in.N - 1, in.N}) {
        if (i < 0 || i > in.N)
            continue;
        const BodyNode node = BodyNodeOf<Ops>(in, dx, i);
        const Ext limit = Ops::Div(Ops::Mul(pc, node.V), Ops::Add(node.left, node.right));
        if (first || limit < least)
            least = limit;
        first = false;
    }
    return Ops::Store(Ops::Mul(0.8L, least));
}

// dx = H / N, and dt. For a plate, 0.8 of the stability limit
// p c dx^2 / (2 (Lyambda + alfa dx)) of a face node, taken with the larger
// heat-transfer coefficient (0.4L is the extended value); for a body,
// BodyTimeStep. The solver evaluates it with CheckedOps, those who follow a
// run with PlainOps: the same operations in the same order, so the same
// bits.
template <class Ops> Steps StepsOf(const TInputData& in) {
    Steps s;
    s.dx = Ops::Store(Ops::Div(in.H, static_cast<Ext>(in.N)));
    if (in.body != Body::Plate) {
        s.dt = BodyTimeStep<Ops>(in, s.dx);
        return s;
    }
    const double M = in.alfa1 > in.alfa2 ? in.alfa1 : in.alfa2;
    const Ext D = Ops::Add(Ops::Mul(M, s.dx), in.Lyambda);
    s.dt = Ops::Store(
        Ops::Div(Ops::Mul(Ops::Mul(s.dx, s.dx), Ops::Mul(Ops::Mul(0.4L, in.p), in.c)), D));
    return s;
}

// The quantities of the scheme that stay fixed for a whole calculation.
struct Scheme {
    TInputData in;
    double dx = 0;
    double dt = 0;
    Ext A = 0;   // (dx * dx) * (p * c); a plate's
    Ext E = 0;   // (p * c) * dx; a plate's
    Ext t1h = 0; // t1 / 100, the model time of one percent

    // Every operation checked: the first to fault throws its message.
    static Scheme Of(const TInputData& input);
};

// The coefficients of one face: new T = ((c1 * neighbour) / A + k * T) + b.
struct Face {
    Ext k = 0;
    Ext b = 0;
};

// A cylinder's or a sphere's coefficients, node by node, rounded to double
// as held: w_i = dt / (p c V_i) and the conductances G_0 .. G_{N+1}.
struct BodyCoefficients {
    std::vector<double> w; // N + 1
    std::vector<double> G; // N + 2
    double Tf1 = 0;
    double Tf2 = 0;
    bool solid = false; // node 0 on the axis or at the centre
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
    // The certified vector kernel for the inner nodes, and its choice; null
    // where its few bytes cannot be had (the x87 kernel then runs alone).
    std::unique_ptr<KernelChoice> vector;
    // A cylinder's or a sphere's; null for a plate.
    std::unique_ptr<BodyCoefficients> body;

    // Every operation checked, in the order the node formulas meet them.
    static Coefficients Of(const Scheme& s, const Tuning& tuning);
    Coefficients();
    Coefficients(Coefficients&&) noexcept;
    Coefficients& operator=(Coefficients&&) noexcept;
    ~Coefficients();
};

// The node formulas with the held coefficients, shared by every step path so
// that all round alike.
inline double FaceNode(const Coefficients& k, const Face& f, Ext A, double T, double neighbour) {
    return static_cast<double>(((k.c1 * neighbour) / A + f.k * T) + f.b);
}
inline double InnerNode(Ext cL, Ext kI, Ext A, double left, double T, double right) {
    return static_cast<double>((cL * (static_cast<Ext>(right) + left)) / A + kI * T);
}

// A node of a cylinder or a sphere, from its neighbours' old values (the
// fluid's temperature beyond a face; at the axis or the centre the node's own):
//   Tnew := T + w ((Gr (right - T)) - (Gl (T - left)))
// The heat that crosses a surface in a step is the same product on both of
// its sides, so what the faces let in is what the nodes gain, to rounding;
// and a uniform field stays as it is, to the bit.
inline double BodyNodeValue(Ext w, Ext Gl, Ext Gr, double left, double T, double right) {
    const Ext T80 = T;
    return static_cast<double>(T80 + w * (Gr * (right - T80) - Gl * (T80 - left)));
}

// The nodes [from, to) of a body's step of n >= 1 intervals, out[0 ..] and
// old[0 ..] standing for node `from`, old holding the previous values one
// node beyond on each side where the body goes on.
inline void BodyNodes(const BodyCoefficients& b, std::int32_t n, const double* old, double* out,
                      std::int32_t from, std::int32_t to) {
    const double* w = b.w.data() + from;
    const double* G = b.G.data() + from;
    std::int32_t first = 0;
    std::int32_t last = to - from;
    if (from == 0) {
        const double left = b.solid ? old[0] : b.Tf1;
        out[0] = BodyNodeValue(w[0], G[0], G[1], left, old[0], old[1]);
        first = 1;
    }
    if (to == n + 1) {
        const std::int32_t m = n - from;
        out[m] = BodyNodeValue(w[m], G[m], G[m + 1], old[m - 1], old[m], b.Tf2);
        last = m;
    }
    for (std::int32_t m = first; m < last; ++m)
        out[m] = BodyNodeValue(w[m], G[m], G[m + 1], old[m - 1], old[m], old[m + 1]);
}

// The formulas written out in full, every operation checked:
//   face:  X    := ((1 - ((2 L) dt) / A) - ((2 alfa) dt) / E) * T
//          Tnew := ((((2 L) dt) * neighbour) / A + X) + (((2 alfa) dt) * Tf) / E
//   inner: X    := (1 - ((2 L) dt) / A) * T
//          Tnew := ((L dt) * (right + left)) / A + X
double CheckedFace(const Scheme& s, double alfa, double Tf, double T, double neighbour);
double CheckedInner(const Scheme& s, double left, double T, double right);
// A body's node i, BodyNodeValue's operations in its order, each checked.
double CheckedBodyNode(const BodyCoefficients& b, std::int32_t n, std::int32_t i,
                       const double* old);

// Whether the step maps an inner node of the uniform starting field to
// itself, to the bit and raising no fault flag. So it does for the worked
// examples: a plate at rest away from its faces stays at rest until the
// heat reaches it. Leaves the flags clear.
bool UniformStays(const Scheme& s, const Coefficients& k);

} // namespace solver_internal
