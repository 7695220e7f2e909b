#pragma once

// The scheme of the plate: the grid step and the time step, the quantities
// fixed for a run, and the node formulas, in the form the fast steps use
// (coefficients held for the run) and written out in full with every
// operation checked (for the replay that names a step's first fault). The
// one place where a body's formulas are.
//
// Every expression is evaluated in 80-bit extended precision and rounded to
// double only where it is stored (dx, dt, the node values).

#include "core/fpu.h"
#include "core/sheet.h"

#include <cfloat>
#include <cstdint>
#include <memory>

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

// The grid step and the time step of a plate.
struct Steps {
    double dx = 0;
    double dt = 0;
};

// dx = H / N, and dt: 0.8 of the stability limit p c dx^2 / (2 (Lyambda +
// alfa dx)) of a face node, taken with the larger heat-transfer coefficient
// (0.4L is the extended value). The solver evaluates it with CheckedOps,
// those who follow a run with PlainOps: the same operations in the same
// order, so the same bits.
template <class Ops> Steps StepsOf(const TInputData& in) {
    Steps s;
    s.dx = Ops::Store(Ops::Div(in.H, static_cast<Ext>(in.N)));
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
    Ext A = 0;   // (dx * dx) * (p * c)
    Ext E = 0;   // (p * c) * dx
    Ext t1h = 0; // t1 / 100, the model time of one percent

    // Every operation checked: the first to fault throws its message.
    static Scheme Of(const TInputData& input);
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
    // The certified vector kernel for the inner nodes, and its choice; null
    // where its few bytes cannot be had (the x87 kernel then runs alone).
    std::unique_ptr<KernelChoice> vector;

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

// The formulas written out in full, every operation checked:
//   face:  X    := ((1 - ((2 L) dt) / A) - ((2 alfa) dt) / E) * T
//          Tnew := ((((2 L) dt) * neighbour) / A + X) + (((2 alfa) dt) * Tf) / E
//   inner: X    := (1 - ((2 L) dt) / A) * T
//          Tnew := ((L dt) * (right + left)) / A + X
double CheckedFace(const Scheme& s, double alfa, double Tf, double T, double neighbour);
double CheckedInner(const Scheme& s, double left, double T, double right);

// Whether the step maps an inner node of the uniform starting field to
// itself, to the bit and raising no fault flag. So it does for the worked
// examples: a plate at rest away from its faces stays at rest until the
// heat reaches it. Leaves the flags clear.
bool UniformStays(const Scheme& s, const Coefficients& k);

} // namespace solver_internal
