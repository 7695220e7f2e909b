// The largest deviation of a field from the exact solution, as the plot
// window states it and the command line's summary writes it: over every node
// or over nodes spread evenly, empty where the exact solution is missing
// anywhere it is asked, and the exact values it saw handed on.

#include "core/analytic_deviation.h"

#include "core/analytic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

const ExactSolution kOne = [](double, double) { return std::optional<double>(1.0); };

// Ones on 10000 intervals with one node off by `spike`.
std::vector<double> OnesWithSpike(std::size_t node, double spike) {
    std::vector<double> T(10001, 1.0);
    T[node] += spike;
    return T;
}

struct SpreadCase {
    const char* name;
    std::size_t spikeNode;
    std::int32_t maxNodes;
    std::int32_t compared;
    double value;
};

class SpreadNodes : public testing::TestWithParam<SpreadCase> {};

TEST_P(SpreadNodes, FindsTheSpikeOnlyWhereANodeIsCompared) {
    const SpreadCase& c = GetParam();
    const std::vector<double> T = OnesWithSpike(c.spikeNode, 0.5);
    const std::optional<Deviation> d = LargestDeviation(T, 1, 7, kOne, c.maxNodes);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->nodesCompared, c.compared);
    EXPECT_EQ(d->nodeCount, 10001);
    EXPECT_EQ(d->value, c.value);
    EXPECT_EQ(d->time, 7.0);
}

INSTANTIATE_TEST_SUITE_P(Deviation, SpreadNodes,
                         testing::Values(
                             // Every fifth node of 2001: node 5000 is among them, 5001 is not.
                             SpreadCase{"spike_on_a_compared_node", 5000, 2000, 2001, 0.5},
                             SpreadCase{"spike_between_compared_nodes", 5001, 2000, 2001, 0},
                             SpreadCase{"spike_on_the_last_face", 10000, 2000, 2001, 0.5},
                             // More nodes allowed than there are: every node, in runs.
                             SpreadCase{"every_node", 5001, 20000, 10001, 0.5},
                             SpreadCase{"every_node_by_default", 1023,
                                        std::numeric_limits<std::int32_t>::max(), 10001, 0.5}),
                         [](const testing::TestParamInfo<SpreadCase>& info) {
                             return info.param.name;
                         });

TEST(Deviation, TheHeadersExample) {
    const std::vector<double> T{1, 1.5, 1};
    const std::optional<Deviation> d = LargestDeviation(T, 2, 3, kOne);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->value, 0.5);
    EXPECT_EQ(d->nodesCompared, 3);
    EXPECT_EQ(d->nodeCount, 3);
}

// No exact solution, an empty field, or a node where the exact solution
// does not apply: no deviation. The visitor still sees every compared node,
// at its depth, so that the summary can take the faces' and the middle's.
TEST(Deviation, NoneWhereTheExactSolutionIsMissingAnywhere) {
    const std::vector<double> T{3, 2, 1, 0, -1};
    EXPECT_FALSE(LargestDeviation(T, 1, 0, ExactSolution()).has_value());
    EXPECT_FALSE(LargestDeviation({}, 1, 0, kOne).has_value());

    const ExactSolution leftHalf = [](double, double x) {
        return x <= 0.5 ? std::optional<double>(2.0) : std::nullopt;
    };
    EXPECT_FALSE(LargestDeviation(T, 1, 0, leftHalf, 2).has_value());
    std::vector<std::int32_t> nodes;
    std::vector<std::optional<double>> values;
    EXPECT_FALSE(
        LargestDeviation(T, 1, 0, leftHalf, 4, [&](std::int32_t i, const std::optional<double>& v) {
            nodes.push_back(i);
            values.push_back(v);
        }).has_value());
    EXPECT_EQ(nodes, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(values,
              (std::vector<std::optional<double>>{2.0, 2.0, 2.0, std::nullopt, std::nullopt}));
}

// A plate of one node: compared with itself.
TEST(Deviation, ASingleNode) {
    const std::vector<double> T{4};
    const std::optional<Deviation> d = LargestDeviation(T, 1, 0, kOne, 2000);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->value, 3.0);
    EXPECT_EQ(d->nodesCompared, 1);
}

// The plate's own solution answers every node in runs of nodes at once,
// a function node by node: both give the same deviation to within the
// solution's rounding (1e-12 of the range).
TEST(Deviation, ThePlatesSolutionInRunsAgreesWithItNodeByNode) {
    TInputData in{};
    in.Tn = 20;
    in.Tf1 = 100;
    in.Tf2 = 0;
    in.alfa1 = 1;
    in.alfa2 = 10;
    in.H = 1;
    in.p = 1;
    in.c = 1;
    in.Lyambda = 1;
    in.t1 = 1;
    in.N = 3000;
    std::vector<double> T(static_cast<std::size_t>(in.N) + 1);
    for (std::size_t i = 0; i < T.size(); ++i)
        T[i] = 50 + std::sin(static_cast<double>(i));
    const AnalyticSolution plate(in);
    const ExactSolution byNode = [plate](double time, double x) { return plate.At(time, x); };
    const std::optional<Deviation> runs = LargestDeviation(T, in.H, 0.1, ExactSolutionOf(in));
    const std::optional<Deviation> nodes = LargestDeviation(T, in.H, 0.1, byNode);
    ASSERT_TRUE(runs.has_value());
    ASSERT_TRUE(nodes.has_value());
    EXPECT_NEAR(runs->value, nodes->value, 1e-12 * 100);
    EXPECT_GT(runs->value, 1);
}

} // namespace
