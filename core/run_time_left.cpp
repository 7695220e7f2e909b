#include "core/run_time_left.h"

#include "core/time_step.h"

#include <cmath>

RunTimeLeft::RunTimeLeft(double stepShare)
    : share_(std::isfinite(stepShare) && stepShare > 0 ? stepShare : 0) {}

RunTimeLeft::RunTimeLeft(const TInputData& input) : RunTimeLeft(StepShare(input)) {
    SetPlate(input.N);
}

void RunTimeLeft::SetPlate(std::int32_t N) {
    if (share_ > 0)
        estimate_.SetMostWorkPerShare(MostRunWork(N, share_));
}

void RunTimeLeft::Record(double seconds, std::int64_t steps, std::int32_t position) {
    const double done = share_ > 0 ? static_cast<double>(steps) * share_ : position / 100.0;
    estimate_.Record(seconds, done, RunWork(work_.computedBlocks, steps));
}
