#include "core/solver/kernel_choice.h"

// kShare, the share of uncertain lanes past which the x87 kernel alone is
// the faster, was measured: docs/performance.md, "The vector path".

namespace solver_internal {

using solver_tuning::VectorPath;

KernelChoice::KernelChoice(const solver_tuning::Tuning& tuning, long double cL, long double kI,
                           long double A)
    : slots_{KernelSlot(tuning.vectorPath == VectorPath::automatic),
             KernelSlot(tuning.vectorPath == VectorPath::automatic)},
      owner_(std::this_thread::get_id()) {
    possible_ = tuning.vectorPath != VectorPath::forcedOff && solver_avx512::Supported() &&
                solver_avx512::MakeConstants(cL, kI, A, constants_);
}

void KernelChoice::AddTo(solver_tuning::Counters& counters) const {
    for (const KernelSlot& slot : slots_) {
        counters.vectorLanes += slot.stats.vectorLanes;
        counters.uncertainLanes += slot.stats.uncertainLanes;
        counters.x87Lanes += slot.stats.x87Lanes;
        counters.toX87 += slot.stats.toX87;
        counters.backToVector += slot.stats.backToVector;
    }
}

} // namespace solver_internal
