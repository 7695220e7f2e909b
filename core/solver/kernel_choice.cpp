#include "core/solver/kernel_choice.h"

// kShare, from bench/solver_bench and runs of the plate with cL = 0.2, A = 2,
// kI = 0.8 at several N. The vector kernel takes 0.35-0.4 ns a node in the
// cache and the x87 kernel 1.5-2.4 (the second figure where another
// machine's work shares the core). An uncertain lane costs the x87 update
// on top: some 15 ns at N = 100, where the redo of the second worked
// example's 1.9 % uncertain lanes adds about 0.3 ns a node to a step. Most
// of it is the wait for the kernel's last masks at the end of the step, not
// the x87 arithmetic (SSE arithmetic in its place cost the same). With a tenth of the lanes
// uncertain the vector kernel was 10 % the faster at N = 100 but 5 % the
// slower at N = 40; with a third (N = 16) half as slow again. On the plate
// above at N = 100 (7 % uncertain) the automatic choice took 0.91-1.06 of
// the x87 kernel's time, at a sixteenth no differently. Going over at a
// twelfth keeps the vector kernel where it clearly pays and a run about as
// fast as the x87 kernel elsewhere.

namespace solver_internal {

using solver_tuning::VectorPath;

KernelChoice::KernelChoice(const solver_tuning::Tuning& tuning, long double cL, long double kI,
                           long double A)
    : slots_{KernelSlot(tuning.vectorPath == VectorPath::automatic),
             KernelSlot(tuning.vectorPath == VectorPath::automatic)},
      owner_(std::this_thread::get_id()) {
    possible_ = tuning.vectorPath != VectorPath::forcedOff &&
                solver_avx512::Supported() && solver_avx512::MakeConstants(cL, kI, A, constants_);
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
