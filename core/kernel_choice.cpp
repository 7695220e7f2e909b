#include "core/kernel_choice.h"

// kShare, from bench/solver_bench: the x87 kernel takes about 1.5 ns a node;
// the vector kernel about 0.45 ns, plus about 10 ns for each uncertain lane
// (the x87 update, its memory traffic and a mispredicted branch). They break
// even near a tenth of the lanes uncertain; generic constants leave fewer
// than 0.3 % uncertain, short fractions 10 to 60 %. Going over at a
// sixteenth keeps the vector kernel where it clearly pays and leaves it
// before it costs much.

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
