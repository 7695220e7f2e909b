// The exact series solution of the long cylinder and the sphere against what
// is known of them independently: the textbooks' first eigenvalues and
// one-term coefficients; the heat equation, both boundary conditions and the
// initial field checked by finite differences of the values themselves; the
// steady state from the thermal resistances; the bodies that can never
// change; the solid body's indifference to fluid 1; a thin wall far from the
// axis, which is a plate.

#include "core/analytic_body.h"

#include "core/analytic.h"
#include "core/exact_solution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Unit thickness, diffusivity and conductivity: alfa is the Biot number and
// time the Fourier number.
TInputData Unit(Body body, double R, double Tn, double Tf1, double Tf2, double B1, double B2) {
    TInputData in{Tn, Tf1, Tf2, B1, B2, 1, 1, 1, 1, 0, 0};
    in.body = body;
    in.R = R;
    return in;
}

double Value(const BodySolution& s, double time, double x) {
    const std::optional<double> v = s.At(time, x);
    EXPECT_TRUE(v.has_value()) << "time " << time << ", x " << x;
    return v.value_or(kNaN);
}

const char* Name(Body body) {
    return body == Body::Sphere ? "sphere" : "cylinder";
}

// ---- Published tables ------------------------------------------------------------

// Y. A. Cengel, A. J. Ghajar, Heat and Mass Transfer, Table 4-2 ("Coefficients
// used in the one-term approximate solution of transient one-dimensional heat
// conduction in plane walls, cylinders, and spheres"), Bi = h r0 / k: lambda1
// and A1, printed to four decimals.
struct OneTerm {
    Body body;
    double Bi, lambda1, A1;
};
const OneTerm kOneTerm[] = {
    {Body::Cylinder, 0.01, 0.1412, 1.0025}, {Body::Cylinder, 0.1, 0.4417, 1.0246},
    {Body::Cylinder, 0.5, 0.9408, 1.1143},  {Body::Cylinder, 1, 1.2558, 1.2071},
    {Body::Cylinder, 5, 1.9898, 1.5029},    {Body::Cylinder, 10, 2.1795, 1.5677},
    {Body::Cylinder, 100, 2.3809, 1.6015},  {Body::Sphere, 0.01, 0.1730, 1.0030},
    {Body::Sphere, 0.1, 0.5423, 1.0298},    {Body::Sphere, 0.5, 1.1656, 1.1441},
    {Body::Sphere, 1, 1.5708, 1.2732},      {Body::Sphere, 5, 2.5704, 1.7870},
    {Body::Sphere, 10, 2.8363, 1.9249},     {Body::Sphere, 100, 3.1102, 1.9990},
};

TEST(BodySolution, FirstEigenvalueAndCoefficientMatchTheTextbookTable) {
    for (const OneTerm& row : kOneTerm) {
        const BodySolution s(Unit(row.body, 0, 100, 0, 0, 0, row.Bi));
        ASSERT_TRUE(s.Applies());
        EXPECT_NEAR(static_cast<double>(*s.Eigenvalue(1)), row.lambda1, 5e-5)
            << Name(row.body) << " Bi " << row.Bi;
        EXPECT_NEAR(*s.CentreCoefficient(1), row.A1, 5e-5) << Name(row.body) << " Bi " << row.Bi;
    }
}

// Every eigenvalue in order: the solid bodies' m-th lies in ((m - 1) pi, m pi)
// for the sphere and between the (m-1)-th zero of J1 and the m-th of J0 for
// the cylinder (at Bi -> infinity it tends to that zero of J0, at Bi -> 0 to
// the zero of J1), so a skipped or repeated root shows as a gap of more than
// one interval or a repeat.
TEST(BodySolution, EigenvaluesRiseOneToEachInterval) {
    for (Body body : {Body::Cylinder, Body::Sphere})
        for (double R : {0.0, 0.05, 1.0, 30.0})
            for (double B : {0.01, 1.0, 100.0}) {
                const BodySolution s(Unit(body, R, 0, 50, 100, B, 1 / B));
                long double previous = 0;
                for (int m = 1; m <= 60; ++m) {
                    const long double lambda = *s.Eigenvalue(m);
                    EXPECT_GT(lambda, previous) << Name(body) << " R " << R << " m " << m;
                    // The wall is of unit thickness: consecutive roots lie
                    // about pi apart once lambda R is large, and never more
                    // than 2 pi, nor less than pi / 2 from the third on.
                    if (m >= 3) {
                        EXPECT_LT(lambda - previous, 2 * std::numbers::pi)
                            << Name(body) << " R " << R << " m " << m;
                        EXPECT_GT(lambda - previous, std::numbers::pi / 2)
                            << Name(body) << " R " << R << " m " << m;
                    }
                    previous = lambda;
                }
            }
}

// ---- The equation, the faces, the start -------------------------------------------

struct Case {
    Body body;
    double R, B1, B2;
};
const Case kCases[] = {
    {Body::Cylinder, 0, 0, 1},        {Body::Cylinder, 0, 0, 100},
    {Body::Cylinder, 0, 0, 0.01},     {Body::Cylinder, 0.1, 0.01, 100},
    {Body::Cylinder, 0.1, 100, 0.01}, {Body::Cylinder, 2, 1, 1},
    {Body::Cylinder, 2, 0, 10},       {Body::Cylinder, 0.5, 10, 0},
    {Body::Sphere, 0, 0, 1},          {Body::Sphere, 0, 0, 100},
    {Body::Sphere, 0, 0, 0.01},       {Body::Sphere, 0.1, 0.01, 100},
    {Body::Sphere, 0.1, 100, 0.01},   {Body::Sphere, 2, 1, 1},
    {Body::Sphere, 2, 0, 10},         {Body::Sphere, 0.5, 10, 0},
};

TEST(BodySolution, SolvesTheEquationTheFacesAndTheStart) {
    const double Tn = 20, Tf1 = 150, Tf2 = -60;
    for (const Case& c : kCases) {
        const BodySolution s(Unit(c.body, c.R, Tn, Tf1, Tf2, c.B1, c.B2));
        ASSERT_TRUE(s.Applies());
        const std::string what = std::string(Name(c.body)) + " R " + std::to_string(c.R) + " B1 " +
                                 std::to_string(c.B1) + " B2 " + std::to_string(c.B2);
        const double k = c.body == Body::Sphere ? 2 : 1;
        const auto T = [&](double fo, double x) { return Value(s, fo, x); };
        // The equation at inner points: T_Fo = T'' + k T' / r.
        for (double fo : {0.02, 0.2})
            for (double x : {0.2, 0.5, 0.8}) {
                const double h = 0.01, r = c.R + x;
                const double dt = (T(fo + 1e-4, x) - T(fo - 1e-4, x)) / 2e-4;
                const double d1 = (T(fo, x + h) - T(fo, x - h)) / (2 * h);
                const double d2 = (T(fo, x + h) - 2 * T(fo, x) + T(fo, x - h)) / (h * h);
                EXPECT_NEAR(dt, d2 + k * d1 / r, 0.05 + 1e-3 * std::fabs(dt))
                    << what << ", Fo " << fo << ", x " << x;
            }
        // The faces: T' = B1 (T - Tf1) at r = R (a hollow body) and
        // T' = B2 (Tf2 - T) at r = R + 1, by one-sided differences of second order.
        for (double fo : {0.01, 0.1, 1.0}) {
            const double h = 1e-3;
            const double T1 = T(fo, 1);
            const double d1 = (3 * T1 - 4 * T(fo, 1 - h) + T(fo, 1 - 2 * h)) / (2 * h);
            EXPECT_NEAR(d1, c.B2 * (Tf2 - T1), 2e-3 * (1 + c.B2 * 200)) << what << ", Fo " << fo;
            if (c.R > 0) {
                const double T0 = T(fo, 0);
                const double d0 = (-3 * T0 + 4 * T(fo, h) - T(fo, 2 * h)) / (2 * h);
                EXPECT_NEAR(d0, c.B1 * (T0 - Tf1), 2e-3 * (1 + c.B1 * 200))
                    << what << ", Fo " << fo;
            }
        }
        // The start: Tn within 1e-9 of the range where the faces' heat has not
        // yet come (at Fo = 1e-6, depth 0.25 is 125 diffusion lengths away), and at time 0.
        for (double x : {0.25, 0.5, 0.75})
            EXPECT_NEAR(T(1e-6, x), Tn, 1e-9 * 210) << what << ", x " << x;
        EXPECT_EQ(T(0, 0.5), Tn);
    }
}

// ---- The steady state ----------------------------------------------------------

// From the thermal resistances in series (per unit length of the cylinder,
// per unit solid angle of the sphere): the inner film, the wall, the outer film.
double Steady(Body body, double R, double Tf1, double Tf2, double B1, double B2, double r) {
    const double r0 = R, r1 = R + 1;
    if (R == 0)
        return Tf2;
    const auto wall = [&](double a, double b) {
        return body == Body::Cylinder ? std::log(b / a) : 1 / a - 1 / b;
    };
    const auto film = [&](double B, double at) {
        return body == Body::Cylinder ? 1 / (B * at) : 1 / (B * at * at);
    };
    const double total = film(B1, r0) + wall(r0, r1) + film(B2, r1);
    return Tf1 - (Tf1 - Tf2) * (film(B1, r0) + wall(r0, r)) / total;
}

TEST(BodySolution, TendsToTheSteadyState) {
    for (const Case& c : kCases) {
        const BodySolution s(Unit(c.body, c.R, 20, 150, -60, c.B1, c.B2));
        const double B1 = c.R == 0 ? 1 : c.B1;
        for (double x : {0.0, 0.3, 1.0}) {
            const double expected = c.B2 == 0 ? 150
                                    : B1 == 0 ? -60
                                              : Steady(c.body, c.R, 150, -60, B1, c.B2, c.R + x);
            EXPECT_NEAR(Value(s, 1e6, x), expected, 1e-9 * 210)
                << Name(c.body) << " R " << c.R << " B1 " << c.B1 << " B2 " << c.B2 << " x " << x;
        }
    }
}

// ---- Bodies that never change, and fluid 1 of a solid body ------------------------

TEST(BodySolution, ABodyThatCannotChangeStaysAtTn) {
    const TInputData bodies[] = {
        Unit(Body::Cylinder, 0, 20, 100, 50, 5, 0), // solid, outer face insulated
        Unit(Body::Sphere, 0, 20, 100, 20, 5, 7),   // solid, outer fluid at Tn
        Unit(Body::Cylinder, 1, 20, 100, 50, 0, 0), // both faces insulated
        Unit(Body::Sphere, 1, 20, 20, 50, 3, 0),    // inner fluid at Tn, outer insulated
    };
    for (const TInputData& in : bodies) {
        const BodySolution s(in);
        for (double fo : {1e-9, 1e-3, 1.0, 1e9})
            EXPECT_EQ(s.At(fo, 0.5), 20.0) << Name(in.body) << " R " << in.R;
    }
}

TEST(BodySolution, ASolidBodyIgnoresFluidOne) {
    for (Body body : {Body::Cylinder, Body::Sphere}) {
        const BodySolution a(Unit(body, 0, 20, 100, 60, 3, 2));
        const BodySolution b(Unit(body, 0, 20, -400, 60, 0, 2));
        for (double fo : {1e-4, 0.05, 2.0})
            for (double x : {0.0, 0.5, 1.0})
                EXPECT_EQ(a.At(fo, x), b.At(fo, x)) << Name(body) << " Fo " << fo << " x " << x;
    }
}

// ---- Far from the axis, a plate --------------------------------------------------

TEST(BodySolution, AThinWallFarFromTheAxisIsAPlate) {
    for (Body body : {Body::Cylinder, Body::Sphere})
        for (auto [B1, B2] : {std::pair{1.0, 10.0}, std::pair{0.01, 100.0}, std::pair{0.0, 3.0}}) {
            TInputData in = Unit(body, 1e6, 20, 100, 0, B1, B2);
            const BodySolution s(in);
            in.body = Body::Plate;
            const AnalyticSolution plate(in);
            for (double fo : {1e-3, 0.1, 1.0})
                for (double x : {0.0, 0.25, 0.5, 1.0})
                    EXPECT_NEAR(Value(s, fo, x), *plate.At(fo, x), 1e-5 * 100)
                        << Name(body) << " B1 " << B1 << " Fo " << fo << " x " << x;
        }
}

// ---- Outside the model, and the batch call -----------------------------------------

TEST(BodySolution, RefusesWhatIsOutsideTheModel) {
    TInputData in = Unit(Body::Sphere, 1, 20, 100, 0, 1, 1);
    in.Lyambda = 0;
    EXPECT_EQ(BodySolution(in).OutsideRow(), 8);
    EXPECT_EQ(ExactOutsideRow(in), 8);
    in = Unit(Body::Cylinder, -1, 20, 100, 0, 1, 1);
    EXPECT_FALSE(BodySolution(in).Applies());
    EXPECT_EQ(BodySolution(in).OutsideRow(), std::nullopt);
    EXPECT_FALSE(ExactSolutionOf(in));
    in.R = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(BodySolution(in).Applies());
    // Below the series' reach: no value rather than a wrong one.
    const BodySolution s(Unit(Body::Cylinder, 1, 20, 100, 0, 1, 1));
    EXPECT_EQ(s.At(1e-7, 0.5), std::nullopt);
    EXPECT_EQ(s.At(1, 1.5), std::nullopt);
}

// The reason the window shows where there is no value, and none where there is.
TEST(BodySolution, SaysWhyThereIsNoValue) {
    TInputData bad = Unit(Body::Sphere, 1, 20, 100, 0, 1, 1);
    bad.alfa1 = -1;
    TInputData hollowNegative = Unit(Body::Cylinder, -1, 20, 100, 0, 1, 1);
    const struct {
        TInputData input;
        double time;
        std::optional<std::string> reason;
    } cases[] = {
        {Unit(Body::Sphere, 0, 20, 100, 0, 1, 1), 0.99e-6,
         "точное решение шара дается от Fo = 1e-6"},
        {Unit(Body::Cylinder, 2, 20, 100, 0, 1, 1), 1e-9,
         "точное решение цилиндра дается от Fo = 1e-6"},
        {Unit(Body::Sphere, 2, 20, 100, 0, 1, 1), 1.01e-6, std::nullopt},
        {Unit(Body::Sphere, 0, 20, 100, 0, 1, 1), 0, std::nullopt},
        {Unit(Body::Plate, 0, 20, 100, 0, 1, 1), 1e-12, std::nullopt},
        {Unit(Body::Plate, 0, 20, 100, 0, 1, 1), -1, "точное решение дается от t = 0"},
        {bad, 1, "значение \"alfa1\" выходит за пределы модели"},
        {hollowNegative, 1, "внутренний радиус R выходит за пределы модели"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExactNoValueReason(c.input, c.time), c.reason)
            << Name(c.input.body) << " R " << c.input.R << " time " << c.time;
        // A reason exactly where the solution is empty.
        const ExactSolution exact = ExactSolutionOf(c.input);
        EXPECT_EQ(c.reason.has_value(), !exact || !exact(c.time, 0.5).has_value());
    }
}

// ---- The hollow sphere at early times ---------------------------------------------

// The short-time form (u = rho (T - Tn) a plate) against the series where
// both answer, across the wall: each face's rise, the far face untouched, a
// thick and a thin wall, strong and weak faces, an insulated inner face. Then
// below Fo = 1e-6 the form answers for these spheres and not for a solid
// one or one whose A2 = B2 - 1 / rho1 is not positive.
TEST(BodySolution, TheHollowSpheresShortTimeFormIsTheSeriesEarlyOn) {
    const struct {
        double R, B1, B2;
    } spheres[] = {{0.5, 100, 5}, {0.5, 0.01, 2}, {3, 1, 1}, {0.2, 0, 30}, {40, 7, 0.2}};
    const double range = 210;
    for (const auto& c : spheres) {
        const BodySolution s(Unit(Body::Sphere, c.R, 20, 150, -60, c.B1, c.B2));
        for (double fo : {1e-6, 1e-5, 9e-5})
            for (double x : {0.0, 1e-4, 2e-3, 0.01, 0.5, 0.99, 0.999, 1.0}) {
                const std::optional<double> form = s.ShortTimeAt(fo, x);
                ASSERT_TRUE(form.has_value()) << "R " << c.R << " Fo " << fo << " x " << x;
                EXPECT_NEAR(*form, Value(s, fo, x), 1e-9 * range)
                    << "R " << c.R << " B1 " << c.B1 << " B2 " << c.B2 << " Fo " << fo << " x "
                    << x;
            }
        EXPECT_EQ(s.At(1e-8, 0.001), s.ShortTimeAt(1e-8, 0.001));
        EXPECT_EQ(s.At(1e-8, 0.5), 20.0);
        EXPECT_EQ(ExactNoValueReason(Unit(Body::Sphere, c.R, 20, 150, -60, c.B1, c.B2), 1e-8),
                  std::nullopt);
    }
    for (const TInputData& in :
         {Unit(Body::Sphere, 0, 20, 150, -60, 0, 5), Unit(Body::Sphere, 1, 20, 150, -60, 3, 0.5)}) {
        const BodySolution s(in);
        EXPECT_EQ(s.ShortTimeAt(1e-6, 1.0), std::nullopt) << "R " << in.R;
        EXPECT_EQ(s.At(0.99e-6, 1.0), std::nullopt) << "R " << in.R;
    }
}

// ---- The terms and their evaluation ----------------------------------------------

// The values against the same series in long double (every Bessel function
// from the library, no large-argument form) summed to the same number of
// terms, which shows what taking the terms in double adds, and to four times
// as many, which shows that the terms left out are within the tolerance the
// count promises. Hollow walls near the axis and far from it, extreme Biot
// numbers, early times with many terms.
TEST(BodySolution, AgreesWithTheLongDoubleSeriesOfManyMoreTerms) {
    const struct {
        Body body;
        double R, B1, B2;
    } bodies[] = {
        {Body::Cylinder, 0, 0, 100},    {Body::Cylinder, 0, 0, 0.01},
        {Body::Cylinder, 0.02, 100, 1}, {Body::Cylinder, 0.5, 0.01, 100},
        {Body::Cylinder, 40, 3, 0},     {Body::Sphere, 0, 0, 100},
        {Body::Sphere, 0.5, 100, 0.01}, {Body::Sphere, 40, 3, 0},
    };
    const double range = 210;
    double worstEvaluation = 0, worstTerms = 0;
    for (const auto& b : bodies) {
        const BodySolution s(Unit(b.body, b.R, 20, 150, -60, b.B1, b.B2));
        for (double fo : {2e-5, 3e-3, 0.3}) {
            const int terms = s.TermsAt(fo);
            ASSERT_GE(terms, 3);
            for (double x : {0.0, 0.013, 0.37, 0.8, 0.999, 1.0}) {
                const double value = Value(s, fo, x);
                const double same = s.ReferenceAt(fo, x, terms).value_or(kNaN);
                const double more = s.ReferenceAt(fo, x, 4 * terms).value_or(kNaN);
                const std::string what = std::string(Name(b.body)) + " R " + std::to_string(b.R) +
                                         " Fo " + std::to_string(fo) + " x " + std::to_string(x);
                EXPECT_NEAR(value, same, 1e-12 * range) << what;
                EXPECT_NEAR(value, more, 1e-9 * range) << what;
                worstEvaluation = std::max(worstEvaluation, std::fabs(value - same) / range);
                worstTerms = std::max(worstTerms, std::fabs(value - more) / range);
            }
        }
    }
    std::cout << "largest difference, as a fraction of the range: from the terms in double "
              << worstEvaluation << ", from the terms left out " << worstTerms << '\n';
}

TEST(BodySolution, ProfileAndTheExactSolutionGiveAtsValues) {
    for (Body body : {Body::Cylinder, Body::Sphere})
        for (double R : {0.0, 0.7}) {
            const TInputData in = Unit(body, R, 20, 100, 0, 2, 5);
            const BodySolution s(in);
            const ExactSolution exact = ExactSolutionOf(in);
            ASSERT_TRUE(exact);
            constexpr int N = 40;
            std::vector<double> profile(N + 1);
            std::vector<std::optional<double>> nodes(N + 1);
            ASSERT_TRUE(s.Profile(0.03, N, 0, profile));
            exact.Nodes(0.03, 1, N, 0, nodes);
            for (int i = 0; i <= N; ++i) {
                EXPECT_EQ(profile[i], s.At(0.03, NodeDepth(i, 1, N))) << Name(body) << " i " << i;
                EXPECT_EQ(nodes[i], profile[i]);
            }
        }
}

} // namespace
