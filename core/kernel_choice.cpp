#include "core/kernel_choice.h"

// kShare, from bench/solver_bench and runs of the plate with cL = 0.2, A = 2,
// kI = 0.8 at several N: the vector kernel takes about 0.6 ns a node and
// the x87 kernel about 1.4, and a call of the vector kernel some 15 ns
// more; an uncertain lane costs the x87 update on top, some 10 ns alone,
// with its latency and a mispredicted branch, less when several come
// together. With a tenth of the lanes uncertain the vector kernel was 10 %
// the faster at N = 100 but 5 % the slower at N = 40; with a third (N = 16)
// half as slow again. Going over at a twelfth keeps the vector kernel where
// it clearly pays and a run no slower than the x87 kernel elsewhere.

KernelChoice::KernelChoice(const solver_detail::Tuning& tuning, long double cL, long double kI,
                           long double A)
    : slots_{KernelSlot(tuning.vectorPath == solver_detail::VectorPath::automatic),
             KernelSlot(tuning.vectorPath == solver_detail::VectorPath::automatic)},
      owner_(std::this_thread::get_id()), stats_(tuning.stats) {
    possible_ = tuning.vectorPath != solver_detail::VectorPath::forcedOff &&
                solver_avx512::Supported() && solver_avx512::MakeConstants(cL, kI, A, constants_);
}

KernelChoice::~KernelChoice() {
    if (stats_ == nullptr)
        return;
    for (const KernelSlot& slot : slots_) {
        stats_->vectorLanes += slot.stats.vectorLanes;
        stats_->uncertainLanes += slot.stats.uncertainLanes;
        stats_->x87Lanes += slot.stats.x87Lanes;
        stats_->toX87 += slot.stats.toX87;
        stats_->backToVector += slot.stats.backToVector;
    }
}
