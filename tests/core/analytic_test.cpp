// The solver against the plate's exact series solution (core/analytic.h),
// for a plate that starts at Tn and exchanges heat by convection on both
// faces: the deviation falls at second order as the grid is refined.

#include "core/analytic.h"
#include "core/solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

namespace {

using Ext = long double;

// The largest deviation of the solver's field from the series at the model
// time the calculation ends at (it overshoots t1 by less than one step).
double Deviation(const TInputData& in) {
    const RunResult run = Calculate(in, RunOptions{}, RunObserver{});
    const std::vector<double>& T = run.T;
    const double time = run.endTime;
    const AnalyticSolution series(in);
    double worst = 0;
    for (int i = 0; i <= in.N; ++i) {
        const std::optional<double> exact = series.At(time, in.H * (static_cast<double>(i) / in.N));
        EXPECT_TRUE(exact.has_value()) << "node " << i;
        worst = std::max(
            worst, std::fabs(T[i] - exact.value_or(std::numeric_limits<double>::quiet_NaN())));
    }
    return worst;
}

TEST(AnalyticSeries, SolverConvergesAtSecondOrder) {
    struct Case {
        const char* name;
        TInputData in; // N is set per refinement
    };
    // Tn, Tf1, Tf2, alfa1, alfa2, H, p, c, Lyambda, t1, N
    const Case cases[] = {
        {"B1 1, B2 10, Fo 0.1", {20, 100, 0, 1, 10, 1, 1, 1, 1, 0.1, 0}},
        // A steel-like plate in millimetres: B1 = 2, B2 = 0.5, Fo = 0.3.
        {"B1 2, B2 0.5, Fo 0.3",
         {15, 300, -20, 0.1, 0.025, 20, 7.8, 0.46, 1, 0.3 * 400 * 3.588, 0}},
    };
    for (const Case& c : cases) {
        double previous = 0;
        for (int N : {20, 40, 80, 160}) {
            TInputData in = c.in;
            in.N = N;
            const double deviation = Deviation(in);
            if (previous > 0) {
                const double ratio = previous / deviation;
                EXPECT_GT(ratio, 3.0) << c.name << ", N " << N << ": " << deviation;
                EXPECT_LT(ratio, 5.5) << c.name << ", N " << N << ": " << deviation;
            }
            previous = deviation;
            std::printf("%s N %d: %.6g\n", c.name, N, deviation);
            if (N == 80) {
                EXPECT_LT(deviation, 0.01) << c.name;
            }
        }
    }
}

} // namespace
