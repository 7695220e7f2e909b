#pragma once

// What the one-thread loop (solver.cpp) and the two-thread block plan
// (solver_blocks.cpp) share: the quantities fixed for a run, the node
// formulas with the held coefficients, the inner-node kernels, the
// interruptions and the snapshots. Internal to the solver.

#include "core/fpu.h"
#include "core/kernel_choice.h"
#include "core/solver.h"
#include "core/solver_changes.h"
#include "core/solver_detail.h"

#include <atomic>
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace solver_steps {

using Ext = long double;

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

// The quantities of the scheme that stay fixed for a whole calculation.
struct Scheme {
    TInputData in;
    double dx = 0;
    double dt = 0;
    Ext A = 0;   // (dx * dx) * (p * c)
    Ext E = 0;   // (p * c) * dx
    Ext t1h = 0; // t1 / 100, the model time of one percent
};

// What lets a long run be interrupted: the caller's pause callback, run on
// the calling thread every kPauseNodes node updates or so within long work,
// and the flag that tells the worker the run is being given up.
struct Interruptions {
    const PauseCallback* pause = nullptr; // null when nobody asked for pauses
    mutable std::atomic<bool> abandoned{false};

    // Runs the pause callback; the floating-point environment (rounding
    // settings and flags) is that of before the call after it returns. A
    // throw from it gives the run up at once: the worker learns it before
    // the unwinding, which can take a while the first time, has begun.
    void Pause() const {
        if (pause == nullptr)
            return;
        std::fenv_t environment;
        std::fegetenv(&environment);
        try {
            (*pause)();
        } catch (...) {
            abandoned.store(true, std::memory_order_relaxed);
            throw;
        }
        std::fesetenv(&environment);
    }

    // Between two pieces of long work: the calling thread pauses, the worker
    // learns whether the run is being given up. True when it is to stop.
    bool Between(bool caller) const {
        if (caller) {
            Pause();
            return false;
        }
        return abandoned.load(std::memory_order_relaxed);
    }
};

// About a tenth to a third of a millisecond of node updates, and some
// milliseconds of the checked ones.
constexpr std::int32_t kPauseNodes = std::int32_t{1} << 18;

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
    // The certified vector kernel for the inner nodes, and its choice.
    std::unique_ptr<KernelChoice> vector;
};

// The node formulas with the held coefficients, shared by the one-thread step
// and the blocks of the two-thread path so that both round alike.
inline double FaceNode(const Coefficients& k, const Face& f, Ext A, double T, double neighbour) {
    return static_cast<double>(((k.c1 * neighbour) / A + f.k * T) + f.b);
}
inline double InnerNode(Ext cL, Ext kI, Ext A, double left, double T, double right) {
    return static_cast<double>((cL * (static_cast<Ext>(right) + left)) / A + kI * T);
}

// The nodes 0 .. count - 1 from old[-1] .. old[count] by the x87 code: the
// operations of InnerNode, in its order up to the commutation of a sum or
// a product (which rounds alike and raises the same flags). Written out so
// that A, kI and cL stay in the x87 registers: compiled, the loop loaded A
// (an 80-bit load) from memory for every node, and ran some 15 % slower
// than a loop holding it.
inline void X87InnerNodes(const Coefficients& k, Ext A, const double* old, double* out,
                          std::int32_t count) {
    if (count <= 0)
        return;
    const double* const end = old + count;
    asm volatile("fldt %[A]\n\t"
                 "fldt %[kI]\n\t"
                 "fldt %[cL]\n\t" // cL, kI, A
                 "1:\n\t"
                 "fldl -8(%[old])\n\t"
                 "faddl 8(%[old])\n\t"    // right + left
                 "fmul %%st(1), %%st\n\t" // cL * (right + left)
                 "fdiv %%st(3), %%st\n\t" // ... / A
                 "fld %%st(2)\n\t"
                 "fmull (%[old])\n\t"      // kI * T
                 "faddp %%st, %%st(1)\n\t" // ... / A + kI * T
                 "fstpl (%[out])\n\t"
                 "add $8, %[old]\n\t"
                 "add $8, %[out]\n\t"
                 "cmp %[end], %[old]\n\t"
                 "jne 1b\n\t"
                 "fstp %%st(0)\n\t"
                 "fstp %%st(0)\n\t"
                 "fstp %%st(0)"
                 : [old] "+r"(old), [out] "+r"(out)
                 : [A] "m"(A), [kI] "m"(k.kI), [cL] "m"(k.cL), [end] "r"(end)
                 : "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)",
                   "st(7)");
}

// Fewer inner nodes than this go to the x87 code alone.
constexpr std::int32_t kMinVectorNodes = 8;

// The nodes 0 .. count - 1 from old[-1] .. old[count] by the vector kernel
// while the thread's choice keeps it, the rest by the x87 kernel. Needs the
// default rounding settings.
void VectorInnerNodes(const Coefficients& k, KernelSlot& slot, const Ext& A, const double* old,
                      double* out, std::int32_t count);

// How a thread computes inner nodes through a stretch of work in which
// nothing can change the rounding settings: its kernel choice (null where the
// vector kernel cannot run at all) and whether the settings are the defaults
// that kernel needs. Reading them is not free: at N = 100 the reads took 8 %
// of a step's samples in a profile, and the two-thread blocks, which read
// them once a share instead of once a step, went 5-10 % faster.
struct InnerKernel {
    KernelSlot* slot = nullptr;
    bool defaults = false;
};

// `caller` is true on the thread that started the run; `control` holds the
// thread's rounding settings.
inline InnerKernel ThreadKernel(const Coefficients& k, bool caller, const FpControl& control) {
    KernelChoice* vector = k.vector.get();
    if (vector == nullptr || !vector->possible())
        return {};
    return {caller ? &vector->caller() : &vector->current(), KernelChoice::IsDefault(control)};
}
// Reads the settings only where the vector kernel can run at all.
inline InnerKernel ThreadKernel(const Coefficients& k, bool caller) {
    const KernelChoice* vector = k.vector.get();
    if (vector == nullptr || !vector->possible())
        return {};
    return ThreadKernel(k, caller, CurrentFpControl());
}

// The inner nodes of a step: out[m] from old[m - 1], old[m], old[m + 1] for
// m = 0 .. count - 1.
// The faults stay the x87 code's: the vector kernel certifies only lanes in
// which none of the five extended operations can fault, raises no flag
// itself and leaves every other lane to InnerNode (solver_avx512.cpp says
// why), so a step's flag test, its checked replay and the first fault's
// message are what they were.
inline void InnerNodes(const Coefficients& k, Ext A, const double* old, double* out,
                       std::int32_t count, InnerKernel kernel) {
    KernelSlot* slot = count >= kMinVectorNodes ? kernel.slot : nullptr;
    if (slot != nullptr && slot->vector() && kernel.defaults) {
        VectorInnerNodes(k, *slot, A, old, out, count);
        return;
    }
    X87InnerNodes(k, A, old, out, count);
    if (slot == nullptr)
        return;
    if (slot->vector())
        slot->AfterX87Only(count); // other rounding settings
    else
        slot->AfterX87(count);
}

// The nodes [from, to) of one step, into out[0 ..] from old[0 ..], both
// standing for node `from`; `old` holds the previous values one node beyond
// the range on each side where the plate goes on.
inline void StepNodes(const Scheme& s, const Coefficients& k, const double* old, double* out,
                      std::int32_t from, std::int32_t to, InnerKernel kernel) {
    const std::int32_t n = s.in.N;
    const Ext A = s.A;
    std::int32_t first = from;
    std::int32_t last = to;
    if (from == 0) {
        out[0] = FaceNode(k, k.face1, A, old[0], old[1]);
        first = 1;
    }
    if (to == n + 1) {
        out[n - from] = FaceNode(k, k.face2, A, old[n - from], old[n - from - 1]);
        last = n;
    }
    if (last > first)
        InnerNodes(k, A, old + (first - from), out + (first - from), last - first, kernel);
}

// Shows the observer the field when the progress position has moved on since
// the last snapshot, after the last step, and when the caller asks for one.
// A requested snapshot at an unchanged position leaves `last` as it was, so
// the others come exactly where they would without it.
struct Snapshots {
    const SnapshotObserver* observer = nullptr; // null when nobody watches
    std::size_t size = 0;
    std::int32_t last = 0;
    bool* request = nullptr; // the caller's request for a snapshot now, if any

    void Start(const double* T) {
        if (observer != nullptr)
            Show(0, T);
    }
    void After(std::int32_t position, bool ended, double time, const double* T) {
        if (observer != nullptr &&
            (position != last || ended || (request != nullptr && *request))) {
            last = position;
            if (request != nullptr)
                *request = false;
            Show(time, T);
        }
    }

private:
    void Show(double time, const double* T) {
        (*observer)(time, std::span<const double>(T, size));
        // What the observer computes is no fault of the next step's.
        ClearFpFaults();
    }
};

// The time and progress values of the coming steps. They do not depend on
// the nodes, so they are known before the nodes are computed, and so is
// where the run ends (time past t1) or stalls: the plan ends there.
struct StepPlan {
    std::int32_t* progress = nullptr; // room for the most steps asked for
    double* times = nullptr;          // each step's time, where not null
    std::int32_t steps = 0;
    double time = 0; // after the plan's steps
    bool ends = false;
    bool stalls = false;
    std::uint16_t status = 0; // the x87 flags their computation raised
};

// Plans at most `depth` steps from `time`, with the x87 flags cleared first.
void MakePlan(const Scheme& s, double time, std::int32_t depth, StepPlan& plan);

// Fills `v`, its capacity reserved, up to `size` values, in pieces of
// kPauseNodes with the run's interruptions between them; `caller` is true on
// the thread that started the run.
void Fill(std::vector<double>& v, std::size_t size, double value, const Interruptions& run,
          bool caller);

// One step with the held coefficients from `old` into `out`; the fault flags
// are tested by the caller. Returns the new time, its progress value in
// `progress`.
// `changes`, when on, has the step compute only the blocks it must.
double FastStep(const Scheme& s, const Coefficients& k, double time, const double* old, double* out,
                long long& progress, const Interruptions& run, ChangedBlocks& changes);

// The one-thread loop from `time` and the values in `current`, at most
// `limit` steps; true when the model time has passed t1.
bool RunSteps(const Scheme& s, const Coefficients& k, double& time, double*& current, double*& next,
              const StepCallback& onStep, Snapshots& snapshots, const Interruptions& run,
              ChangedBlocks& changes, long long limit);

} // namespace solver_steps
