// The plate's exact series solution against values worked out independently:
// the examples its header states, the symmetric plate's classic eigenvalues
// and series, the semi-infinite solid at early times, the steady state, the
// insulated plate; its eigenvalues for Biot numbers from 0 and 1e-6 to 1e6;
// the inputs it refuses; and many threads asking one solution at once.

#include "core/analytic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Ext = long double;
constexpr Ext kPi = std::numbers::pi_v<Ext>;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A plate of unit thickness, diffusivity and conductivity, so that alfa is
// the Biot number and time the Fourier number.
// Tn, Tf1, Tf2, alfa1, alfa2, H, p, c, Lyambda, t1, N
TInputData UnitPlate(double Tn, double Tf1, double Tf2, double B1, double B2) {
    return {Tn, Tf1, Tf2, B1, B2, 1, 1, 1, 1, 0, 0};
}

double Value(const AnalyticSolution& s, double time, double x) {
    const std::optional<double> v = s.At(time, x);
    EXPECT_TRUE(v.has_value()) << "time " << time << ", x " << x;
    return v.value_or(kNaN);
}

// The root of f in [lo, hi] where f changes sign, by plain bisection.
template <class F> Ext Bisect(F f, Ext lo, Ext hi) {
    const bool loNegative = f(lo) < 0;
    for (int i = 0; i < 200 && lo < hi; ++i) {
        const Ext mid = (lo + hi) / 2;
        if (mid <= lo || mid >= hi)
            break;
        ((f(mid) < 0) == loNegative ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

// ---- The header's examples ---------------------------------------------------

TEST(AnalyticSolution, GivesTheHeadersExamples) {
    const TInputData plate = UnitPlate(20, 100, 0, 1, 10);
    const AnalyticSolution s(plate);
    ASSERT_TRUE(s.Applies());
    const double table[] = {41.5652, 29.1136, 20.1574, 12.2709, 3.6309};
    for (int q = 0; q <= 4; ++q) {
        EXPECT_NEAR(Value(s, 0.1, q / 4.0), table[q], 5e-5) << "xi " << q / 4.0;
        EXPECT_EQ(AnalyticTemperature(plate, 0.1, q / 4.0), s.At(0.1, q / 4.0));
        EXPECT_EQ(Value(s, 0, q / 4.0), 20.0);
        EXPECT_NEAR(Value(s, 100, q / 4.0), 100 * (11 - 10 * q / 4.0) / 21, 1e-9 * 100);
    }
    // At an early time, from the short-time form.
    EXPECT_NEAR(Value(s, 1e-4, 0), 20.8948, 5e-5);
    EXPECT_NEAR(Value(s, 1e-4, 0.5), 20, 5e-5);
    EXPECT_NEAR(Value(s, 1e-4, 1), 17.9291, 5e-5);
    TInputData insulated = plate;
    insulated.alfa1 = insulated.alfa2 = 0;
    EXPECT_EQ(AnalyticTemperature(insulated, 0.1, 0.5), 20.0);
    TInputData flat = plate;
    flat.H = 0;
    EXPECT_EQ(AnalyticTemperature(flat, 0.1, 0), std::nullopt);
}

// ---- The symmetric plate -------------------------------------------------------

// With B1 = B2 = B the plate is symmetric about its middle, and the classic
// half-plate solution (half-thickness Biot number Bi = B/2, Fourier number
// 4 Fo on the half-thickness) gives the eigenvalues as 2 zeta: the even
// modes zeta tan zeta = Bi, in (k pi, k pi + pi/2), and the odd ones
// -zeta cot zeta = Bi, in (k pi + pi/2, (k + 1) pi).
struct HalfPlate {
    std::vector<Ext> even, odd;
    HalfPlate(Ext Bi, int count) {
        for (int k = 0; k < count; ++k) {
            even.push_back(Bisect([&](Ext z) { return z * std::sin(z) - Bi * std::cos(z); },
                                  k * kPi, k * kPi + kPi / 2));
            odd.push_back(Bisect([&](Ext z) { return z * std::cos(z) + Bi * std::sin(z); },
                                 k * kPi + kPi / 2, (k + 1) * kPi));
        }
    }
    // (T - Tf) / (Tn - Tf): only the even modes carry a uniform start.
    Ext Fraction(Ext xi, Ext fourier) const {
        Ext sum = 0;
        for (Ext z : even)
            sum += 4 * std::sin(z) / (2 * z + std::sin(2 * z)) * std::cos(z * (2 * xi - 1)) *
                   std::exp(-z * z * 4 * fourier);
        return sum;
    }
};

TEST(AnalyticSolution, SymmetricPlateMatchesTheHalfPlateSeries) {
    for (double B : {1e-6, 0.02, 1.0, 10.0, 1e3, 1e6}) {
        const TInputData plate = UnitPlate(20, 100, 100, B, B);
        const AnalyticSolution s(plate);
        const HalfPlate half(B / 2, 40);
        for (int k = 0; k < 40; ++k) {
            // To a few units in the last place of long double.
            const Ext even = 2 * half.even[k], odd = 2 * half.odd[k];
            EXPECT_LE(std::fabs(*s.Eigenvalue(2 * k + 1) - even), 16 * LDBL_EPSILON * even)
                << "B " << B << ", m " << 2 * k + 1;
            EXPECT_LE(std::fabs(*s.Eigenvalue(2 * k + 2) - odd), 16 * LDBL_EPSILON * odd)
                << "B " << B << ", m " << 2 * k + 2;
        }
        for (double fourier : {1e-3, 0.05, 0.4})
            for (double xi : {0.0, 0.1, 0.37, 0.5, 0.8, 1.0}) {
                const double expected =
                    static_cast<double>(100 + (20 - 100) * half.Fraction(xi, fourier));
                EXPECT_NEAR(Value(s, fourier, xi), expected, 1e-9 * 80)
                    << "B " << B << ", Fo " << fourier << ", xi " << xi;
            }
    }
}

// ---- Early times: the semi-infinite solid --------------------------------------

// While Fo is small each face heats the plate as if it were a semi-infinite
// solid, and the two faces' effects add: the classic solution for a
// convective face, in long double so that exp(B xi + B^2 Fo) does not
// overflow before erfc brings it back. The far face is felt only at
// erfc(1 / (2 sqrt Fo)), nothing at these Fourier numbers.
Ext SemiInfinite(Ext xi, Ext B, Ext fourier) {
    const Ext root = std::sqrt(fourier);
    const Ext eta = xi / (2 * root);
    return std::erfc(eta) - std::exp(B * xi + B * B * fourier) * std::erfc(eta + B * root);
}

TEST(AnalyticSolution, EarlyTimesMatchTheSemiInfiniteSolid) {
    const std::pair<double, double> biots[] = {{0.5, 20}, {1e3, 0}, {0, 3}, {40, 1e3}};
    for (const auto& [B1, B2] : biots) {
        const TInputData plate = UnitPlate(20, 150, -60, B1, B2);
        const AnalyticSolution s(plate);
        for (double fourier : {AnalyticSolution::kMinFourier, 1e-6, 1e-4, 1e-3}) {
            const double reach = std::sqrt(fourier);
            for (double depth : {0.0, 0.3, 1.0, 2.5, 6.0}) {
                for (double xi : {depth * reach, 1 - depth * reach, 0.5}) {
                    const Ext expected = 20 + (150 - 20) * SemiInfinite(xi, B1, fourier) +
                                         (-60 - 20) * SemiInfinite(1 - xi, B2, fourier);
                    EXPECT_NEAR(Value(s, fourier, xi), static_cast<double>(expected), 1e-9 * 210)
                        << "B " << B1 << " " << B2 << ", Fo " << fourier << ", xi " << xi;
                }
            }
        }
    }
}

// ---- Late times, insulated faces, mirrored plates -----------------------------

TEST(AnalyticSolution, TendsToTheSteadyState) {
    const std::pair<double, double> biots[] = {{1, 10}, {0.03, 0}, {0, 2}, {1e6, 1e-6}, {5, 5}};
    for (const auto& [B1, B2] : biots) {
        const TInputData plate = UnitPlate(-5, 40, 300, B1, B2);
        const AnalyticSolution s(plate);
        for (double xi : {0.0, 0.25, 0.6, 1.0}) {
            // Three thermal resistances in series: 1/B1, the plate, 1/B2.
            const double steady = B1 == 0 ? 300
                                  : B2 == 0
                                      ? 40
                                      : 40 + (300 - 40) * (1 / B1 + xi) / (1 / B1 + 1 + 1 / B2);
            for (double time : {1e4, 1e9, 1e300, std::numeric_limits<double>::max()})
                EXPECT_NEAR(Value(s, time, xi), steady, 1e-9 * 305)
                    << "B " << B1 << " " << B2 << ", Fo " << time << ", xi " << xi;
        }
    }
}

TEST(AnalyticSolution, PlateThatCannotChangeKeepsItsTemperature) {
    // Both faces insulated, or every fluid that touches the plate at Tn.
    const TInputData plates[] = {UnitPlate(20, 100, -40, 0, 0), UnitPlate(20, 20, 20, 3, 1e6),
                                 UnitPlate(20, 20, -40, 2, 0), UnitPlate(20, 500, 20, 0, 7)};
    for (const TInputData& plate : plates) {
        const AnalyticSolution s(plate);
        for (double time : {0.0, 1e-300, 1e-9, 0.01, 1e300})
            for (double xi : {0.0, 0.5, 1.0})
                EXPECT_EQ(Value(s, time, xi), 20.0) << plate.alfa1 << " " << plate.alfa2;
    }
}

TEST(AnalyticSolution, InsulatedFaceIsTheMiddleOfATwiceAsThickSymmetricPlate) {
    // No heat crosses the middle of a symmetric plate, so a plate insulated
    // on one face behaves like half of one twice as thick. Here not a unit
    // plate: H 0.03, a = 1.2e-5.
    const TInputData half{15, 300, -20, 80, 0, 0.03, 7800, 460, 43, 0, 0};
    TInputData whole = half;
    whole.H = 0.06;
    whole.alfa2 = half.alfa1;
    whole.Tf2 = half.Tf1;
    const AnalyticSolution a(half), b(whole);
    for (double time : {0.05, 2.0, 20.0, 400.0, 1e5})
        for (double x : {0.0, 0.004, 0.015, 0.03})
            EXPECT_NEAR(Value(a, time, x), Value(b, time, x), 1e-9 * 285)
                << "time " << time << ", x " << x;
    EXPECT_NEAR(Value(a, 1e5, 0.03), 300, 1e-9 * 285);
}

TEST(AnalyticSolution, TurningThePlateOverMirrorsTheField) {
    const std::pair<double, double> biots[] = {{1, 10}, {1e-6, 1e3}, {0, 0.5}, {1e6, 2}};
    for (const auto& [B1, B2] : biots) {
        const AnalyticSolution s(UnitPlate(20, 100, -30, B1, B2));
        const AnalyticSolution turned(UnitPlate(20, -30, 100, B2, B1));
        for (double fourier : {1e-4, 0.02, 0.3, 2.0})
            for (double xi : {0.0, 0.125, 0.5, 0.75, 1.0})
                EXPECT_NEAR(Value(s, fourier, xi), Value(turned, fourier, 1 - xi), 1e-9 * 130)
                    << "B " << B1 << " " << B2 << ", Fo " << fourier << ", xi " << xi;
    }
}

// ---- Every eigenvalue, for Biot numbers from 0 to 1e6 --------------------------

TEST(AnalyticSolution, EveryEigenvalueInItsOwnIntervalFromTinyToHugeBiot) {
    const double biots[] = {0, 1e-6, 1e-3, 1, 1e3, 1e6};
    for (double B1 : biots)
        for (double B2 : biots) {
            if (B1 == 0 && B2 == 0)
                continue;
            const TInputData plate = UnitPlate(20, 100, -30, B1, B2);
            const AnalyticSolution s(plate);
            int failures = 0;
            for (int m = 1; m <= AnalyticSolution::kMaxTerms && failures < 5; ++m) {
                const Ext beta = *s.Eigenvalue(m);
                // The characteristic function over its amplitude
                // hypot(B1 B2 - beta^2, beta (B1 + B2)): about the error in beta.
                const Ext b1 = B1, b2 = B2;
                const Ext residual =
                    ((b1 * b2 - beta * beta) * std::sin(beta) + beta * (b1 + b2) * std::cos(beta)) /
                    std::sqrt((beta * beta + b1 * b1) * (beta * beta + b2 * b2));
                const bool ok = beta > (m - 1) * kPi && beta < m * kPi &&
                                std::fabs(residual) <= 64 * LDBL_EPSILON * (1 + beta);
                EXPECT_TRUE(ok) << "B " << B1 << " " << B2 << ", m " << m << ": " << beta
                                << ", residual " << residual;
                failures += !ok;
            }
            // All 10000 terms at the smallest Fourier number the series
            // takes: the middle has not yet felt either face.
            EXPECT_NEAR(Value(s, AnalyticSolution::kMinFourier, 0.5), 20, 1e-9 * 130)
                << "B " << B1 << " " << B2;
            EXPECT_NEAR(Value(s, AnalyticSolution::kMinFourier, 0.25), 20, 1e-9 * 130)
                << "B " << B1 << " " << B2;
        }
}

// ---- Refusals ------------------------------------------------------------------

TEST(AnalyticSolution, RefusesInputsOutsideTheSeriesDomain) {
    const TInputData good = UnitPlate(20, 100, 0, 1, 10);
    struct Bad {
        const char* what;
        double TInputData::*field;
        double value;
        int row; // the sheet row OutsideRow names
    };
    const Bad bad[] = {
        {"H 0", &TInputData::H, 0, 5},
        {"H negative", &TInputData::H, -1, 5},
        {"H infinite", &TInputData::H, kInf, 5},
        {"H NaN", &TInputData::H, kNaN, 5},
        {"p 0", &TInputData::p, 0, 6},
        {"p negative", &TInputData::p, -7800, 6},
        {"p infinite", &TInputData::p, kInf, 6},
        {"c 0", &TInputData::c, 0, 7},
        {"c NaN", &TInputData::c, kNaN, 7},
        {"Lyambda 0", &TInputData::Lyambda, 0, 8},
        {"Lyambda negative", &TInputData::Lyambda, -1, 8},
        {"Lyambda infinite", &TInputData::Lyambda, kInf, 8},
        {"alfa1 negative", &TInputData::alfa1, -1e-300, 3},
        {"alfa1 infinite", &TInputData::alfa1, kInf, 3},
        {"alfa2 negative", &TInputData::alfa2, -5, 4},
        {"alfa2 NaN", &TInputData::alfa2, kNaN, 4},
        {"Tn infinite", &TInputData::Tn, -kInf, 0},
        {"Tn NaN", &TInputData::Tn, kNaN, 0},
        {"Tf1 infinite", &TInputData::Tf1, kInf, 1},
        {"Tf2 NaN", &TInputData::Tf2, kNaN, 2},
    };
    for (const Bad& b : bad) {
        TInputData in = good;
        in.*b.field = b.value;
        const AnalyticSolution s(in);
        EXPECT_FALSE(s.Applies()) << b.what;
        EXPECT_EQ(s.OutsideRow(), b.row) << b.what;
        EXPECT_EQ(kRowLabels[static_cast<std::size_t>(b.row)].substr(0, 1),
                  std::string_view(b.what).substr(0, 1))
            << b.what;
        EXPECT_EQ(s.At(0, 0.5), std::nullopt) << b.what;
        EXPECT_EQ(s.At(0.1, 0.5), std::nullopt) << b.what;
        EXPECT_EQ(s.Eigenvalue(1), std::nullopt) << b.what;
        EXPECT_EQ(AnalyticTemperature(in, 0.1, 0.5), std::nullopt) << b.what;
    }
    // Of several inputs outside, the first in the sheet's order is named.
    TInputData several = good;
    several.Lyambda = 0;
    several.alfa2 = -1;
    several.H = kNaN;
    EXPECT_EQ(AnalyticSolution(several).OutsideRow(), 4);
    several.alfa2 = 1;
    EXPECT_EQ(AnalyticSolution(several).OutsideRow(), 5);
    EXPECT_EQ(AnalyticSolution(good).OutsideRow(), std::nullopt);
    // The duration and the grid never put a plate outside.
    TInputData oddRun = good;
    oddRun.t1 = kNaN;
    oddRun.N = -3;
    EXPECT_EQ(AnalyticSolution(oddRun).OutsideRow(), std::nullopt);

    // Time and depth outside the domain on a plate that is fine. Every
    // positive time has a value: below kMinFourier, where the series alone
    // used to stop (and these two were refused), the short-time form answers.
    const AnalyticSolution s(good);
    EXPECT_TRUE(s.Applies());
    const std::pair<double, double> refused[] = {{0.1, -1e-300}, {0.1, std::nextafter(1.0, 2.0)},
                                                 {0.1, kNaN},    {0.1, kInf},
                                                 {0.1, -kInf},   {-1e-300, 0.5},
                                                 {kInf, 0.5},    {kNaN, 0.5},
                                                 {-1, 0.5}};
    for (const auto& [time, x] : refused)
        EXPECT_EQ(s.At(time, x), std::nullopt) << "time " << time << ", x " << x;
    EXPECT_EQ(s.At(std::nextafter(AnalyticSolution::kMinFourier, 0.0), 0.5), 20.0);
    EXPECT_NEAR(Value(s, 1e-300, 0.0), 20, 1e-9 * 100);
    EXPECT_TRUE(s.At(AnalyticSolution::kMinFourier, 0.5).has_value());
    EXPECT_TRUE(s.At(0.1, 1.0).has_value());
    EXPECT_TRUE(s.At(0.1, -0.0).has_value());
    EXPECT_EQ(s.Eigenvalue(0), std::nullopt);
    EXPECT_EQ(s.Eigenvalue(AnalyticSolution::kMaxTerms + 1), std::nullopt);
    EXPECT_TRUE(s.Eigenvalue(AnalyticSolution::kMaxTerms).has_value());
}

// ---- One solution, many threads ------------------------------------------------

TEST(AnalyticSolution, ThreadsSharingOneSolutionGetTheSameValues) {
    const TInputData plate = UnitPlate(20, 100, 0, 1, 10);
    // Fourier numbers needing from one to thousands of terms, so that the
    // threads extend the shared table while others read it.
    std::vector<std::pair<double, double>> points;
    for (double fourier : {3.0, 0.1, 1e-3, 1e-5, 1e-7, 0.01, AnalyticSolution::kMinFourier})
        for (double xi : {0.0, 0.01, 0.5, 1.0})
            points.push_back({fourier, xi});
    std::vector<double> expected;
    for (const auto& [fourier, xi] : points)
        expected.push_back(AnalyticTemperature(plate, fourier, xi).value_or(kNaN));

    const AnalyticSolution shared(plate);
    const AnalyticSolution copy = shared;
    constexpr int kThreads = 4;
    std::vector<std::vector<double>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const AnalyticSolution& s = t % 2 ? copy : shared;
            // Each thread in its own order: starting at another point, half
            // of them backwards.
            const std::size_t n = points.size();
            got[t].resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t k = (t % 2 ? n - 1 - i : i + t * n / kThreads) % n;
                got[t][k] = s.At(points[k].first, points[k].second).value_or(kNaN);
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        for (std::size_t k = 0; k < points.size(); ++k)
            EXPECT_EQ(got[t][k], expected[k])
                << "thread " << t << ", Fo " << points[k].first << ", xi " << points[k].second;
}

} // namespace
