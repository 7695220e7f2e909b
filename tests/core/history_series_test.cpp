// The series of the plot's history chart, without a window: the samples of
// a run taken as they come (only those not held yet), the exact value beside
// each at its node's depth, and the points of each node's two lines, with
// t = 0 left out on a logarithmic time axis.

#include "core/history_series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

// A run's history of nodes 0, 2 and 4 of a plate of 4 intervals, 2 mm thick,
// whose node i holds time * 10 + i.
PlotHistory RunHistory(std::vector<double> times) {
    PlotHistory history;
    history.nodes = {0, 2, 4};
    for (const double time : times) {
        const std::vector<double> T{time * 10, time * 10 + 1, time * 10 + 2, time * 10 + 3,
                                    time * 10 + 4};
        history.Append(time, T);
    }
    return history;
}

// Exact where x is below 1.5 mm (nodes 0 and 2), as time + x.
const ExactSolution kNearFace = [](double time, double x) {
    return x < 1.5 ? std::optional<double>(time + x) : std::nullopt;
};

TEST(HistorySeries, TakesOnlyTheSamplesItDoesNotHoldWithTheirExactValues) {
    HistorySeries series;
    series.Start({0, 2, 4}, 2, 4, kNearFace);
    EXPECT_EQ(series.Append(RunHistory({0, 0.5})), 0u);
    EXPECT_EQ(series.Append(RunHistory({0, 0.5, 1, 2})), 2u);
    EXPECT_EQ(series.Append(RunHistory({0, 0.5, 1, 2})), 4u); // nothing new
    const PlotHistory& held = series.History();
    EXPECT_EQ(held.times, (std::vector<double>{0, 0.5, 1, 2}));
    EXPECT_EQ(held.Value(3, 1), 22.0);           // node 2 at t = 2
    EXPECT_EQ(series.Exact(2, 0), 1.0);          // node 0 (x = 0) at t = 1
    EXPECT_EQ(series.Exact(2, 1), 2.0);          // node 2 (x = 1) at t = 1
    EXPECT_TRUE(std::isnan(series.Exact(2, 2))); // node 4 (x = 2): none
}

TEST(HistorySeries, PointsFromASampleOnWithoutZeroOnALogarithmicAxis) {
    HistorySeries series;
    series.Start({0, 2, 4}, 2, 4, kNearFace);
    series.Append(RunHistory({0, 0.5, 1}));
    struct Case {
        std::size_t from;
        bool log;
        std::vector<double> times;
    };
    for (const Case& c : {Case{0, false, {0, 0.5, 1}}, Case{0, true, {0.5, 1}}, Case{2, false, {1}},
                          Case{3, false, {}}}) {
        std::vector<SeriesPoint> computed;
        std::vector<SeriesPoint> exact;
        series.AddPoints(1, c.from, c.log, computed, exact);
        ASSERT_EQ(computed.size(), c.times.size()) << c.from << c.log;
        ASSERT_EQ(exact.size(), c.times.size());
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            EXPECT_EQ(computed[i], (SeriesPoint{c.times[i], c.times[i] * 10 + 2}));
            EXPECT_EQ(exact[i], (SeriesPoint{c.times[i], c.times[i] + 1}));
        }
    }
    // The points go after those the lines have.
    std::vector<SeriesPoint> computed{{-1, -1}};
    std::vector<SeriesPoint> exact;
    series.AddPoints(2, 1, false, computed, exact);
    ASSERT_EQ(computed.size(), 3u);
    EXPECT_EQ(computed[1], (SeriesPoint{0.5, 9}));
    ASSERT_EQ(exact.size(), 2u);
    EXPECT_TRUE(std::isnan(exact[0].value)); // no exact value at the far face
}

// A new run forgets the last one's samples; without an exact solution every
// exact value is missing.
TEST(HistorySeries, ANewRunStartsEmpty) {
    HistorySeries series;
    series.Start({0, 2, 4}, 2, 4, kNearFace);
    series.Append(RunHistory({0, 1}));
    series.Start({0, 2, 4}, 2, 4, ExactSolution());
    EXPECT_EQ(series.History().size(), 0u);
    EXPECT_EQ(series.Append(RunHistory({0, 1, 2})), 0u);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_TRUE(std::isnan(series.Exact(i, k)));
}

} // namespace
