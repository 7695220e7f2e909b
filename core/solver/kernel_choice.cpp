#include "core/solver/kernel_choice.h"

// KernelSlot::kAvx512 and kAvx2, the shares of uncertain lanes past which
// the x87 kernel alone is the faster and the least stretch each kernel
// takes, were measured, each with its kernel forced on a processor that
// runs it: docs/performance.md, "The vector path" and "The AVX2 kernel".

namespace solver_internal {

using solver_tuning::VectorKernel;
using solver_tuning::VectorPath;

KernelChoice::Kernel KernelChoice::Available(VectorKernel wanted) {
    const bool avx512 = wanted != VectorKernel::avx2 && solver_avx512::Supported();
    if (avx512)
        return Kernel::avx512;
    if (wanted != VectorKernel::avx512 && solver_avx2::Supported())
        return Kernel::avx2;
    return Kernel::none;
}

KernelChoice::KernelChoice(const solver_tuning::Tuning& tuning, long double cL, long double kI,
                           long double A)
    : owner_(std::this_thread::get_id()) {
    if (tuning.vectorPath != VectorPath::forcedOff)
        kernel_ = Available(tuning.vectorKernel);
    // (Both kernels take the same constants in the same window.)
    if (kernel_ != Kernel::none && !solver_avx512::MakeConstants(cL, kI, A, constants_))
        kernel_ = Kernel::none;
    certify_ = kernel_ == Kernel::avx512 ? &solver_avx512::CertifiedInnerNodes
                                         : &solver_avx2::CertifiedInnerNodes;
    const bool automatic = tuning.vectorPath == VectorPath::automatic;
    for (KernelSlot& slot : slots_)
        slot = KernelSlot(automatic,
                          kernel_ == Kernel::avx2 ? KernelSlot::kAvx2 : KernelSlot::kAvx512);
}

void KernelChoice::AddTo(solver_tuning::Counters& counters) const {
    for (const KernelSlot& slot : slots_) {
        counters.vectorLanes += slot.stats.vectorLanes;
        counters.uncertainLanes += slot.stats.uncertainLanes;
        if (kernel_ == Kernel::avx2)
            counters.avx2Lanes += slot.stats.vectorLanes;
        counters.x87Lanes += slot.stats.x87Lanes;
        counters.toX87 += slot.stats.toX87;
        counters.backToVector += slot.stats.backToVector;
    }
}

} // namespace solver_internal
