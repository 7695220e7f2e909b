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
    std::int32_t uncertain[kVectorChunk + solver_avx512::kUncertainSlack];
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
        const std::int32_t left = certify(constants, o, w, n, uncertain);
        const Ext cL = k.cL;
        const Ext kI = k.kI;
        for (std::int32_t i = 0; i < left; ++i) {
            const std::int32_t m = uncertain[i];
            w[m] = InnerNode(cL, kI, A, o[m - 1], o[m], o[m + 1]);
        }
        slot.AfterVector(n, left);
    }
}

} // namespace solver_internal
