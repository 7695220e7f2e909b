// The time step as those who follow a run compute it, against the model
// times the solver itself reports: summed as the solver sums it, step by
// step, it gives every snapshot's time to the bit, on one thread and on two.

#include "core/time_step.h"

#include "core/solver.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

std::uint64_t Bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

struct Plate {
    const char* name;
    TInputData input; // Tn, Tf1, Tf2, alfa1, alfa2, H, p, c, Lyambda, t1, N
};

// The worked examples, the larger coefficient on either face, an insulated
// plate, constants that are no short binary fractions, and plates large
// enough to share the nodes with a second thread.
const Plate kPlates[] = {
    {"first example", {20, 100, 100, 1, 1, 4, 2.5, 1, 1, 1, 4}},
    {"second example", {15, 300, -20, 45.5, 12, 20, 7.8, 0.46, 0.5, 30, 5}},
    {"larger coefficient at face 2", {15, 300, -20, 12, 45.5, 20, 7.8, 0.46, 0.5, 30, 7}},
    {"insulated", {15, 300, -20, 0, 0, 0.3, 7.8, 0.46, 0.5, 0.01, 3}},
    {"short fractions", {1, 2, 3, 0.1, 0.7, 0.03, 1.3, 0.3, 0.11, 0.2, 13}},
    {"two threads", {15, 300, -20, 45.5, 12, 20, 7.8, 0.46, 0.5, 2e-5, 100000}},
    {"one interval", {20, 100, 100, 1, 1, 4, 2.5, 1, 1, 5, 1}},
};

class TimeStepOfPlates : public testing::TestWithParam<Plate> {};

TEST_P(TimeStepOfPlates, SummedItGivesTheSolversTimes) {
    static_assert(std::numeric_limits<long double>::digits == 64);
    const TInputData& input = GetParam().input;
    const double dt = TimeStep(input);
    ASSERT_TRUE(std::isfinite(dt) && dt > 0) << dt;
    // The model time the run reports after every step, and at every
    // snapshot, against the sum of the time steps.
    long long steps = 0;
    double time = 0;
    int wrong = 0;
    std::vector<std::pair<long long, double>> snapshots;
    RunObserver observer;
    observer.onStep = [&](const RunProgress& progress) {
        ++steps;
        time = static_cast<double>(static_cast<long double>(time) + dt);
        if (progress.steps != steps || Bits(progress.time) != Bits(time)) {
            if (++wrong < 5)
                ADD_FAILURE() << "step " << steps << " reported as " << progress.steps << ", time "
                              << std::hexfloat << progress.time << " against " << time;
        }
    };
    observer.onSnapshot = [&](const RunSnapshot& snapshot) {
        snapshots.emplace_back(steps, snapshot.time);
    };
    const RunResult result = Calculate(input, RunOptions{}, observer);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(result.steps, steps);
    EXPECT_EQ(Bits(result.endTime), Bits(time));
    ASSERT_GE(snapshots.size(), 2u);
    double summed = 0;
    long long at = 0;
    for (const auto& [after, reported] : snapshots) {
        for (; at < after; ++at)
            summed = static_cast<double>(static_cast<long double>(summed) + dt);
        EXPECT_EQ(Bits(summed), Bits(reported)) << "after " << after << " steps: " << std::hexfloat
                                                << summed << " against " << reported;
    }
    EXPECT_GT(time, input.t1) << "the last snapshot ends the run";
    EXPECT_EQ(StepShare(input), dt / input.t1);
}

INSTANTIATE_TEST_SUITE_P(Table, TimeStepOfPlates, testing::ValuesIn(kPlates),
                         [](const testing::TestParamInfo<Plate>& info) {
                             std::string name;
                             for (const char ch : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// Inputs the solver refuses give no share, and neither they nor any other
// leave a floating-point flag behind for the caller.
TEST(TimeStep, NoShareWhereThereIsNoRunAndNoFlagsLeft) {
    const struct {
        const char* name;
        TInputData input;
    } cases[] = {
        {"no intervals", {20, 100, 100, 1, 1, 4, 2.5, 1, 1, 1, 0}},
        {"no thickness", {20, 100, 100, 1, 1, 0, 2.5, 1, 1, 1, 4}},
        {"no duration", {20, 100, 100, 1, 1, 4, 2.5, 1, 1, 0, 4}},
        {"negative duration", {20, 100, 100, 1, 1, 4, 2.5, 1, 1, -1, 4}},
        {"no conductivity and no coefficients", {20, 100, 100, 0, 0, 4, 2.5, 1, 0, 1, 4}},
        {"huge over tiny", {20, 100, 100, 1, 1, 1e300, 1e300, 1e300, 1, 1e-300, 1}},
    };
    for (const auto& c : cases) {
        std::feclearexcept(FE_ALL_EXCEPT);
        EXPECT_EQ(StepShare(c.input), 0) << c.name;
        TimeStep(c.input);
        EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0) << c.name;
    }
}

} // namespace
