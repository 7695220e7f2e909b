// The short-time form of the exact solution against the series, its error
// bound against what it actually leaves out, a value at every positive time,
// and the batch Profile against At node by node.

#include "core/analytic.h"
#include "core/analytic_short_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Plate {
    std::string name;
    TInputData input;
    double range() const {
        return std::max({std::fabs(input.Tn - input.Tf1), std::fabs(input.Tn - input.Tf2),
                         std::fabs(input.Tf1 - input.Tf2)});
    }
    // H^2 / a, the time in which the plate feels its whole thickness.
    double diffusionTime() const { return input.H * input.H * input.p * input.c / input.Lyambda; }
};

// Biot numbers 0 (insulated), 0.01, 1 and 100 at each face, on a plate of
// unit thickness and diffusivity (time = Fo, alfa = B), and a few plates in
// the program's units (millimetres, g/cm3) with odd Biot numbers.
std::vector<Plate> Plates() {
    std::vector<Plate> plates;
    const double biots[] = {0, 0.01, 1, 100};
    for (double B1 : biots)
        for (double B2 : biots) {
            if (B1 == 0 && B2 == 0)
                continue;
            // Tn, Tf1, Tf2, alfa1, alfa2, H, p, c, Lyambda, t1, N
            plates.push_back({"B " + std::to_string(B1) + " " + std::to_string(B2),
                              {20, 100, -30, B1, B2, 1, 1, 1, 1, 0, 0}});
        }
    plates.push_back({"second example", {15, 300, -20, 45.5, 12, 20, 7.8, 0.46, 0.5, 0, 0}});
    plates.push_back(
        {"steel, one face insulated", {15, 300, -20, 0.08, 0, 30, 7.8, 0.46, 0.043, 0, 0}});
    plates.push_back({"huge Biot numbers", {-5, 40, 300, 1e6, 3e4, 1, 1, 1, 1, 0, 0}});
    plates.push_back({"fluids at Tn on one side", {20, 20, 80, 5, 0.2, 2, 1, 3, 0.7, 0, 0}});
    return plates;
}

const double kDepths[] = {0, 0.001, 0.02, 0.1, 0.25, 0.5, 0.77, 0.9, 0.99, 1};

// Where the short-time form's bound is met and the series converges in its
// terms, both are the plate's temperature: they agree to 1e-10 of the range.
TEST(AnalyticShortTime, AgreesWithTheSeriesWhereBothHold) {
    int compared = 0;
    for (const Plate& plate : Plates()) {
        const AnalyticSolution s(plate.input);
        const double range = plate.range();
        for (double fourier : {1e-6, 1e-4, 1e-3, 4e-3, 0.01, 0.015}) {
            const double time = fourier * plate.diffusionTime();
            const double bound = s.ShortTimeError(time).value_or(kNaN);
            if (!(bound <= 5e-11))
                continue;
            for (double depth : kDepths) {
                const double x = depth * plate.input.H;
                const double series = s.SeriesAt(time, x).value_or(kNaN);
                const double form = s.ShortTimeAt(time, x).value_or(kNaN);
                EXPECT_NEAR(form, series, 1e-10 * range)
                    << plate.name << ", Fo " << fourier << ", xi " << depth;
                ++compared;
            }
        }
    }
    // The bound is met up to Fo 4e-3 on every plate here, and at 0.01 on most.
    EXPECT_GE(compared, 19 * 5 * 10);
}

// Later, where the series still converges but the other face is felt, the
// difference between the forms is what the short-time form leaves out: below
// its bound (plus the series' own 5e-10 and rounding), and a real part of it.
TEST(AnalyticShortTime, BoundCoversWhatTheFormLeavesOut) {
    for (const Plate& plate : Plates()) {
        const AnalyticSolution s(plate.input);
        const double range = plate.range();
        for (double fourier : {0.02, 0.03, 0.05, 0.1, 0.2, 0.4}) {
            const double time = fourier * plate.diffusionTime();
            const double bound = s.ShortTimeError(time).value_or(kNaN);
            double worst = 0;
            for (double depth : kDepths) {
                const double x = depth * plate.input.H;
                const double left = std::fabs(s.ShortTimeAt(time, x).value_or(kNaN) -
                                              s.SeriesAt(time, x).value_or(kNaN)) /
                                    range;
                EXPECT_LE(left, bound + 6e-10)
                    << plate.name << ", Fo " << fourier << ", xi " << depth;
                worst = std::max(worst, left);
            }
            // Not a bound that says nothing: where the far face has been
            // felt for a while the form really leaves out more than 1e-4 of
            // the bound (all these plates exchange heat at both faces or
            // reflect it at an insulated one).
            if (fourier >= 0.05) {
                EXPECT_GT(worst, 1e-4 * bound) << plate.name << ", Fo " << fourier;
            }
        }
        EXPECT_EQ(s.ShortTimeError(0.6 * plate.diffusionTime()),
                  std::numeric_limits<double>::infinity());
    }
}

// Every valid plate has a value at every positive time, within the fluids'
// and the start's temperatures, and a face's value moves away from Tn as
// soon as the time is positive.
TEST(AnalyticShortTime, ValueAtEveryPositiveTime) {
    for (const Plate& plate : Plates()) {
        const AnalyticSolution s(plate.input);
        const TInputData& in = plate.input;
        const double low = std::min({in.Tn, in.Tf1, in.Tf2});
        const double high = std::max({in.Tn, in.Tf1, in.Tf2});
        const double slack = 1e-9 * plate.range();
        for (double fourier : {1e-300, 1e-30, 1e-12, 1e-9, 1e-8, 1e-7, 2.49e-8, 1e-6, 1e-5, 1e-4,
                               1.3e-3, 1.5e-3, 0.01, 0.1, 1.0, 100.0}) {
            const double time = fourier * plate.diffusionTime();
            for (double depth : kDepths) {
                const std::optional<double> v = s.At(time, depth * in.H);
                ASSERT_TRUE(v.has_value()) << plate.name << ", Fo " << fourier << ", xi " << depth;
                EXPECT_GE(*v, low - slack) << plate.name << ", Fo " << fourier << ", xi " << depth;
                EXPECT_LE(*v, high + slack) << plate.name << ", Fo " << fourier << ", xi " << depth;
            }
            if (fourier >= 1e-9 && in.alfa1 > 0 && in.Tf1 != in.Tn) {
                EXPECT_NE(s.At(time, 0), in.Tn) << plate.name << ", Fo " << fourier;
            }
        }
    }
}

// The rise of a semi-infinite solid's face against values worked out apart
// from the code: with B sqrt(Fo) = 1 at the face f = 1 - e erfc(1) =
// 0.57232..., and at depth 2 sqrt(Fo) (z = 1) with B sqrt(Fo) = 0.5
// f = erfc(1) - exp(1.25) erfc(1.5) = 0.06657...; for a face at a fixed
// temperature (huge B) f = erfc(z); beyond the reach f = 0.
TEST(AnalyticShortTime, RiseOfASemiInfiniteSolid) {
    const long double e = std::exp(1.0L);
    EXPECT_NEAR(static_cast<double>(ShortTimeRise(0, 1, 1)),
                static_cast<double>(1 - e * std::erfc(1.0L)), 1e-17);
    EXPECT_NEAR(static_cast<double>(ShortTimeRise(0.2L, 5, 0.01L)),
                static_cast<double>(std::erfc(1.0L) - std::exp(1.25L) * std::erfc(1.5L)), 1e-17);
    // With B sqrt(Fo) = y - z far beyond 26: erfc(z) - exp(-z^2) / (sqrt(pi) y)
    // to the asymptotic series' next term, 1 / (2 y^2) of the last part.
    for (long double z : {0.0L, 0.3L, 1.0L, 3.0L, 5.0L})
        for (long double B : {1e8L, 1e100L, 1e600L}) {
            const long double y = z + B * 1e-3L;
            const long double expected =
                std::erfc(z) - std::exp(-z * z) / (std::sqrt(std::numbers::pi_v<long double>) * y);
            EXPECT_NEAR(static_cast<double>(ShortTimeRise(2 * z * 1e-3L, B, 1e-6L)),
                        static_cast<double>(expected), 1e-15)
                << "z " << static_cast<double>(z) << ", B " << static_cast<double>(B);
        }
    EXPECT_EQ(ShortTimeRise(0, 0, 1e-4L), 0);
    EXPECT_EQ(ShortTimeRise(0.3L, 1, 1e-4L), 0);
    // exp(B^2) erfc(B) on both sides of where it is taken from its
    // asymptotic series (B sqrt(Fo) = 26), against the direct product in
    // long double, which still holds it there.
    for (long double B : {20.0L, 25.999999L, 26.000001L, 30.0L, 80.0L}) {
        const long double direct = 1 - std::exp(B * B) * std::erfc(B);
        EXPECT_NEAR(static_cast<double>(ShortTimeRise(0, B, 1)), static_cast<double>(direct), 1e-15)
            << "B " << static_cast<double>(B);
    }
}

struct ProfileCase {
    int plate; // index into Plates()
    double fourier;
    std::int32_t N;
};

// Profile gives what At gives node by node, at every Fourier number (both
// forms, the switch between them) and on grids of one to 10^5 intervals,
// whole or in pieces.
TEST(AnalyticProfile, EqualsAtNodeByNode) {
    const std::vector<Plate> plates = Plates();
    const ProfileCase cases[] = {
        {0, 1e-7, 100000},  {5, 1e-4, 1000},  {16, 1e-5, 100000}, {15, 1.2e-3, 9999},
        {16, 2e-3, 1000},   {9, 0.01, 65537}, {10, 0.3, 100000},  {17, 5.0, 12345},
        {18, 0.02, 7},      {3, 1e-3, 1},     {14, 1e6, 3000},    {12, 1e-12, 300000},
        {15, 0.05, 100000}, {7, 0.002, 0},
    };
    for (const ProfileCase& c : cases) {
        const Plate& plate = plates[static_cast<std::size_t>(c.plate)];
        const AnalyticSolution s(plate.input);
        const double time = c.fourier * plate.diffusionTime();
        const double H = plate.input.H;
        std::vector<double> whole(static_cast<std::size_t>(c.N) + 1, kNaN);
        ASSERT_TRUE(s.Profile(time, c.N, 0, whole)) << plate.name << ", Fo " << c.fourier;
        // The same nodes in odd pieces give the same values.
        std::vector<double> pieces(whole.size(), kNaN);
        for (std::size_t from = 0, size = 1; from < pieces.size();
             from += size, size = size * 3 + 1) {
            const std::size_t count = std::min(size, pieces.size() - from);
            ASSERT_TRUE(s.Profile(time, c.N, static_cast<std::int32_t>(from),
                                  std::span<double>(pieces).subspan(from, count)));
        }
        const double tolerance = 1e-12 * plate.range();
        int failures = 0;
        for (std::int32_t i = 0; i <= c.N && failures < 5; ++i) {
            const double x = NodeDepth(i, H, c.N);
            const double at = s.At(time, x).value_or(kNaN);
            const auto k = static_cast<std::size_t>(i);
            const bool ok =
                std::fabs(whole[k] - at) <= tolerance && std::fabs(pieces[k] - at) <= tolerance;
            EXPECT_TRUE(ok) << plate.name << ", Fo " << c.fourier << ", N " << c.N << ", node " << i
                            << ": " << whole[k] << " / " << pieces[k] << " against " << at;
            failures += !ok;
        }
    }
}

TEST(AnalyticProfile, RefusesWhatAtRefusesAndNodesOffTheGrid) {
    const Plate plate = Plates()[3];
    const AnalyticSolution s(plate.input);
    std::vector<double> out(11, -1.0);
    EXPECT_FALSE(s.Profile(-1, 10, 0, out));
    EXPECT_FALSE(s.Profile(kNaN, 10, 0, out));
    EXPECT_FALSE(s.Profile(0.1, 9, 0, out)); // node 10 of 9
    EXPECT_FALSE(s.Profile(0.1, 10, -1, std::span<double>(out).first(3)));
    EXPECT_FALSE(s.Profile(0.1, 10, 9, std::span<double>(out).first(3)));
    EXPECT_FALSE(s.Profile(0.1, -1, 0, std::span<double>(out).first(0)));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return v == -1.0; }));
    TInputData outside = plate.input;
    outside.H = 0;
    EXPECT_FALSE(AnalyticSolution(outside).Profile(0.1, 10, 0, out));
    // Time 0 is Tn everywhere; nothing to fill is fine.
    ASSERT_TRUE(s.Profile(0, 10, 0, out));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return v == 20.0; }));
    EXPECT_TRUE(s.Profile(0.1, 10, 11, std::span<double>(out).first(0)));
}

} // namespace
