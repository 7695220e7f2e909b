#include "core/solver/kernels.h"

#include <algorithm>

namespace solver_internal {

namespace {

// The vector kernel takes the inner nodes this many at a time, then the x87
// code computes the lanes it left uncertain while they are in the cache.
constexpr std::int32_t kVectorChunk = 2048;

} // namespace

void VectorInnerNodes(const Coefficients& k, KernelSlot& slot, const Ext& A, const double* old,
                      double* out, std::int32_t count) {
    // (The constants are read where the x87 code needs them: held in x87
    // registers across the kernel's call, they would be stored and loaded
    // again around it.)
    std::uint8_t uncertain[kVectorChunk / 8];
    const KernelChoice::Certify certify = k.vector->certify();
    const solver_avx512::Constants& constants = k.vector->constants();
    for (std::int32_t from = 0; from < count; from += kVectorChunk) {
        const std::int32_t n = std::min(kVectorChunk, count - from);
        const double* o = old + from;
        double* w = out + from;
        if (!slot.vector()) {
            X87InnerNodes(k, A, o, w, n);
            slot.AfterX87(n);
            continue;
        }
        if (!certify(constants, o, w, n, uncertain)) {
            slot.AfterVector(n, 0);
            continue;
        }
        const Ext cL = k.cL;
        const Ext kI = k.kI;
        std::int32_t redone = 0;
        solver_avx512::ForEachUncertain(uncertain, n, [&](std::int32_t m) {
            w[m] = InnerNode(cL, kI, A, o[m - 1], o[m], o[m + 1]);
            ++redone;
        });
        slot.AfterVector(n, redone);
    }
}

} // namespace solver_internal
