#include "core/run_time_left.h"

#include "core/time_step.h"

#include <cmath>

RunTimeLeft::RunTimeLeft(double stepShare)
    : share_(std::isfinite(stepShare) && stepShare > 0 ? stepShare : 0) {}

RunTimeLeft::RunTimeLeft(const TInputData& input) : RunTimeLeft(StepShare(input)) {}

void RunTimeLeft::Record(double seconds, const RunProgress& last) {
    if (last.steps == 0)
        return;
    if (share_ > 0 && last.mostWorkPerStep > 0)
        estimate_.SetMostWorkPerShare(MostWorkPerShare(last.mostWorkPerStep, share_));
    const double done =
        share_ > 0 ? static_cast<double>(last.steps) * share_ : last.position / 100.0;
    estimate_.Record(seconds, done, static_cast<double>(last.work));
}
