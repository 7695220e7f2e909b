// The solver's cylinder and sphere against their exact series: the largest
// node error at the run's end falls four times when the grid is halved (the
// time step, 0.8 of the stability limit, falls with the square of the cell),
// for solid and hollow bodies, Biot numbers from 0.01 to 100 at each face and
// an insulated face. A wrong conductance, shell volume or face term leaves an
// error that does not fall, or falls at first order.

#include "core/exact_solution.h"
#include "core/solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Case {
    Body body;
    double R, B1, B2; // R in units of H; the Biot numbers alfa H / Lyambda
    double fourier;   // the duration
    std::int32_t N;   // the coarsest grid
};

// Unit thickness, diffusivity and conductivity: alfa is the Biot number and
// the duration the Fourier number.
TInputData Sheet(const Case& c, std::int32_t N) {
    TInputData in{20, 150, -60, c.B1, c.B2, 1, 1, 1, 1, c.fourier, N};
    in.body = c.body;
    in.R = c.R;
    return in;
}

std::string Name(const Case& c) {
    return std::string(c.body == Body::Sphere ? "sphere" : "cylinder") + " R " +
           std::to_string(c.R) + " B1 " + std::to_string(c.B1) + " B2 " + std::to_string(c.B2);
}

// The largest |T_i - exact| over the nodes at the end of a run on N intervals.
double LargestError(const Case& c, std::int32_t N) {
    const TInputData in = Sheet(c, N);
    const RunResult run = Calculate(in, RunOptions{1}, RunObserver{});
    const ExactSolution exact = ExactSolutionOf(in);
    std::vector<std::optional<double>> values(static_cast<std::size_t>(N) + 1);
    exact.Nodes(run.endTime, in.H, N, 0, values);
    double largest = 0;
    for (std::int32_t i = 0; i <= N; ++i) {
        EXPECT_TRUE(values[i].has_value()) << Name(c) << " N " << N << " node " << i;
        largest = std::max(largest, std::fabs(run.T[i] - values[i].value_or(NAN)));
    }
    return largest;
}

TEST(BodyConvergence, TheLargestNodeErrorFallsAtSecondOrder) {
    // Fo = 0.1 reaches the centre of a solid body and an insulated face. A
    // face of Biot number 100 is in the asymptotic range only where B dx is
    // small, for while it is not the time step (0.8 of that face's limit)
    // changes its ratio to dx^2 from grid to grid, and with it the error's
    // factor: there 500 intervals and Fo = 0.002, the heat of that face
    // spread over some 50 cells.
    const Case cases[] = {
        // solid: the outer face alone, from nearly insulated to nearly fixed
        {Body::Cylinder, 0, 0, 0.01, 0.1, 40},
        {Body::Cylinder, 0, 0, 1, 0.1, 40},
        {Body::Cylinder, 0, 0, 100, 0.1, 40},
        {Body::Sphere, 0, 0, 0.01, 0.1, 40},
        {Body::Sphere, 0, 0, 1, 0.1, 40},
        {Body::Sphere, 0, 0, 100, 0.1, 40},
        // hollow: each face weak while the other is strong, both alike, and
        // an insulated face on either side
        {Body::Cylinder, 0.5, 0.01, 100, 0.002, 500},
        {Body::Cylinder, 0.5, 100, 0.01, 0.002, 500},
        {Body::Cylinder, 0.1, 1, 1, 0.1, 40},
        {Body::Cylinder, 2, 0, 10, 0.1, 80},
        {Body::Cylinder, 0.5, 10, 0, 0.1, 80},
        {Body::Sphere, 0.5, 0.01, 100, 0.002, 500},
        {Body::Sphere, 0.5, 100, 0.01, 0.002, 500},
        {Body::Sphere, 0.1, 1, 1, 0.1, 40},
        {Body::Sphere, 2, 0, 10, 0.1, 80},
        {Body::Sphere, 0.5, 10, 0, 0.1, 80},
    };
    for (const Case& c : cases) {
        const double e1 = LargestError(c, c.N), e2 = LargestError(c, 2 * c.N),
                     e4 = LargestError(c, 4 * c.N);
        const double first = std::log2(e1 / e2), second = std::log2(e2 / e4);
        EXPECT_TRUE(first >= 1.8 && first <= 2.3 && second >= 1.8 && second <= 2.3)
            << Name(c) << ": errors " << e1 << ", " << e2 << ", " << e4 << ", orders " << first
            << ", " << second;
    }
}

} // namespace
