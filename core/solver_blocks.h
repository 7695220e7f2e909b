#pragma once

// The two-thread plan: the nodes shared with a worker thread, the steps in
// blocks between the threads' meetings (solver_detail.h describes it).

#include "core/solver_steps.h"

#include <vector>

namespace solver_steps {

// The whole run, from T and `spare` (their storage reserved, not yet filled),
// with the nodes shared with a worker thread; `current` and `next` end as the
// one-thread loop leaves them. Returns false, with nothing computed and the
// flags clear, when the run is too short to pay for a thread, or a second
// core, the thread or its storage cannot be had.
bool RunTwoThreads(const Scheme& s, const Coefficients& k, const solver_detail::Tuning& tuning,
                   std::vector<double>& T, std::vector<double>& spare, double& time,
                   double*& current, double*& next, const StepCallback& onStep,
                   Snapshots& snapshots, Interruptions& run, ChangedBlocks& changes);

} // namespace solver_steps
