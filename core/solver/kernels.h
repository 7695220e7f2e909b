#pragma once

// The code that computes a stretch of nodes of one step: the faces by their
// formulas, the inner nodes by one of the kernels, chosen here and nowhere
// else. The x87 kernel is the reference: every inner node value is its
// result to the bit. The certified vector kernels, AVX-512
// (kernel_avx512.h) and AVX2 with FMA (kernel_avx2.h), give the same bits on
// the lanes they certify and leave the others to the x87 code; KernelChoice
// (kernel_choice.h) picks the one the processor runs, once a run, and
// decides, per thread and run, whether it pays.

#include "core/fpu.h"
#include "core/solver/kernel_choice.h"
#include "core/solver/scheme.h"

#include <cstdint>

namespace solver_internal {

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

// The nodes 0 .. count - 1 from old[-1] .. old[count] by the vector kernel
// while the thread's choice keeps it, the rest by the x87 kernel. Needs the
// default rounding settings.
void VectorInnerNodes(const Coefficients& k, KernelSlot& slot, const Ext& A, const double* old,
                      double* out, std::int32_t count);

// How a thread computes inner nodes through a stretch of work in which
// nothing can change the rounding settings: its kernel choice (null where the
// vector kernel cannot run at all) and whether the settings are the defaults
// that kernel needs. Reading them is not free: at N = 100 the reads took 8 %
// of a step's samples in a profile, and the two-thread rounds, which read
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
// Under the x87 control word `x87`, read by the caller; MXCSR is read only
// where the vector kernel can run at all.
inline InnerKernel ThreadKernel(const Coefficients& k, bool caller, std::uint16_t x87) {
    const KernelChoice* vector = k.vector.get();
    if (vector == nullptr || !vector->possible())
        return {};
    return ThreadKernel(k, caller, FpControl{x87, SseControl()});
}
// Under the thread's present settings.
inline InnerKernel ThreadKernel(const Coefficients& k, bool caller) {
    return ThreadKernel(k, caller, X87Control());
}

// The inner nodes of a step: out[m] from old[m - 1], old[m], old[m + 1] for
// m = 0 .. count - 1.
// The faults stay the x87 code's: the vector kernel certifies only lanes in
// which none of the five extended operations can fault, raises no flag
// itself and leaves every other lane to InnerNode (kernel_avx512.cpp and
// kernel_avx2.cpp say why), so a step's flag test, its checked replay and the first fault's
// message are what they were.
inline void InnerNodes(const Coefficients& k, Ext A, const double* old, double* out,
                       std::int32_t count, InnerKernel kernel) {
    KernelSlot* slot =
        kernel.slot != nullptr && count >= kernel.slot->minNodes() ? kernel.slot : nullptr;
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
    if (k.body) {
        BodyNodes(*k.body, n, old, out, from, to);
        return;
    }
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

} // namespace solver_internal
