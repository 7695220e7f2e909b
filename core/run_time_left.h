#pragma once

// The time left of a running calculation, from where the solver says the run
// is after each step (RunProgress: its position, its steps and the work done
// so far). The window and the command line both show it; this wires their
// progress into the estimate (core/time_left.h) once: the share of the
// duration done is the steps times the share one step advances (where that
// share is not known, the position's percent stands in), the work done is
// the solver's count, and the growth of the work per share stops at the
// most a share can take, every node in every step. No clock inside: the
// caller passes the seconds since the run started.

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
    // A run of these inputs: the share their step advances.
    explicit RunTimeLeft(const TInputData& input);

    // `seconds` since the start of the run, where the last step left it
    // (its position, steps, work and most work a step; nothing before the
    // first step). The caller keeps what each step tells: a step of a small
    // plate costs some nanoseconds, a store more shows.
    void Record(double seconds, const RunProgress& last);

    // Seconds still needed as of the last record, or nothing yet.
    std::optional<double> Left() const { return estimate_.Left(); }

private:
    double share_;
    TimeLeftEstimate estimate_;
};
