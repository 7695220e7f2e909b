#include "core/run_time_left.h"

#include "core/time_step.h"

#include <cmath>

RunTimeLeft::RunTimeLeft(double stepShare)
    : share_(std::isfinite(stepShare) && stepShare > 0 ? stepShare : 0) {}

RunTimeLeft::RunTimeLeft(const TInputData& input) : RunTimeLeft(StepShare(input)) {}

void RunTimeLeft::Record(double seconds) {
    if (steps_ == 0)
        return;
    if (share_ > 0 && mostWorkPerStep_ > 0)
        estimate_.SetMostWorkPerShare(MostWorkPerShare(mostWorkPerStep_, share_));
    const double done = share_ > 0 ? static_cast<double>(steps_) * share_ : position_ / 100.0;
    estimate_.Record(seconds, done, static_cast<double>(work_));
}
