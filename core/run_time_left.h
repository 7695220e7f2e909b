#pragma once

// The time left of a running calculation, from what its progress calls tell:
// the steps made so far, the position of the last one, and the work the
// solver counts as it goes. The window and the command line both show it;
// this wires their progress into the estimate (core/time_left.h) once: the
// share of the duration done is the steps times the share one step advances
// (where that share is not known, the position's percent stands in), the
// work done is RunWork of the blocks the solver computed and the steps, and
// the growth of the work per share stops at the plate's most. No clock
// inside: the caller passes the seconds since the run started.

#include "core/sheet.h"
#include "core/solver.h"
#include "core/time_left.h"

#include <cstdint>
#include <optional>

class RunTimeLeft {
public:
    // stepShare: the share of the duration one step advances (StepShare of
    // the inputs); 0 when unknown.
    explicit RunTimeLeft(double stepShare = 0);
    // A run of these inputs: their step's share, and their plate's most work.
    explicit RunTimeLeft(const TInputData& input);

    // The plate's intervals: no share of the run takes more work than every
    // node of the plate in every step (nothing when the share is unknown).
    void SetPlate(std::int32_t N);

    // Where the solver counts the blocks of nodes it computes; left at zero,
    // the work is the steps.
    ChangeStats* Work() { return &work_; }

    // `seconds` since the start of the run, after `steps` steps, the last of
    // which gave `position` (0 before the first).
    void Record(double seconds, std::int64_t steps, std::int32_t position);

    // Seconds still needed as of the last record, or nothing yet.
    std::optional<double> Left() const { return estimate_.Left(); }

private:
    double share_;
    TimeLeftEstimate estimate_;
    ChangeStats work_;
};
