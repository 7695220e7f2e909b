#include "core/kernel_choice.h"

// kShare, from bench/solver_bench and runs of the plate with cL = 0.2, A = 2,
// kI = 0.8 at several N: the vector kernel takes about 0.6 ns a node and
// the x87 kernel about 1.5; an uncertain lane costs the x87 update on top,
// some 10 to 15 ns alone, with its latency and a mispredicted branch, and
// less when several come together. At a tenth of the lanes
// uncertain (N = 100) the vector kernel was still 10 % the faster, at a
// sixth (N = 40) 15 % the slower, at a third (N = 16) half as slow again.
// Going over at an eighth keeps the vector kernel where it pays.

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
