// The solver against the analytic series solution for a plate 0 <= x <= H
// that starts at Tn and exchanges heat by convection on both faces:
//   B1 = alfa1 H / Lyambda, B2 = alfa2 H / Lyambda, Fo = a t / H^2,
//   a = Lyambda / (p c), xi = x / H;
//   steady part  Tf1 + (Tf2 - Tf1) B2 (1 + B1 xi) / (B1 + B2 + B1 B2);
//   eigenvalues  (B1 B2 - b^2) sin b + b (B1 + B2) cos b = 0, one in each
//                ((m - 1) pi, m pi);
//   eigenfunctions b cos(b xi) + B1 sin(b xi), decaying as exp(-b^2 Fo).

#include "core/solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

using Ext = long double;

struct Plate {
    double Tn, Tf1, Tf2, B1, B2;
};

class SeriesSolution {
public:
    explicit SeriesSolution(const Plate& plate, int terms = 200) : plate_(plate) {
        for (int m = 1; m <= terms; ++m) {
            const Ext b = Eigenvalue(m);
            // Coefficient of the initial deviation from the steady state.
            Ext num = 0, den = 0;
            const int n = 4000; // Simpson's rule on [0, 1]
            for (int j = 0; j <= n; ++j) {
                const Ext xi = Ext(j) / n;
                const Ext w = (j == 0 || j == n) ? 1 : (j % 2 ? 4 : 2);
                const Ext X = Eigenfunction(b, xi);
                num += w * (plate_.Tn - Steady(xi)) * X;
                den += w * X * X;
            }
            modes_.push_back({b, num / den});
        }
    }

    Ext Steady(Ext xi) const {
        const Ext B1 = plate_.B1, B2 = plate_.B2;
        return plate_.Tf1 + (plate_.Tf2 - plate_.Tf1) * B2 * (1 + B1 * xi) / (B1 + B2 + B1 * B2);
    }

    Ext At(Ext xi, Ext Fo) const {
        Ext v = Steady(xi);
        for (const Mode& m : modes_)
            v += m.coefficient * Eigenfunction(m.beta, xi) * std::exp(-m.beta * m.beta * Fo);
        return v;
    }

private:
    struct Mode {
        Ext beta, coefficient;
    };

    Ext Eigenfunction(Ext b, Ext xi) const {
        return b * std::cos(b * xi) + plate_.B1 * std::sin(b * xi);
    }

    Ext Characteristic(Ext b) const {
        const Ext B1 = plate_.B1, B2 = plate_.B2;
        return (B1 * B2 - b * b) * std::sin(b) + b * (B1 + B2) * std::cos(b);
    }

    Ext Eigenvalue(int m) const {
        const Ext pi = std::numbers::pi_v<Ext>;
        Ext lo = (m - 1) * pi + 1e-12L, hi = m * pi - 1e-12L;
        const bool loPositive = Characteristic(lo) > 0;
        for (int i = 0; i < 200; ++i) {
            const Ext mid = (lo + hi) / 2;
            ((Characteristic(mid) > 0) == loPositive ? lo : hi) = mid;
        }
        return (lo + hi) / 2;
    }

    Plate plate_;
    std::vector<Mode> modes_;
};

TEST(AnalyticSeries, ReproducesTheReferenceValues) {
    // B1 = 1, B2 = 10, Tn 20, Tf1 100, Tf2 0 at Fo = 0.1.
    const SeriesSolution s({20, 100, 0, 1, 10});
    const double expected[] = {41.5652, 29.1136, 20.1574, 12.2709, 3.6309};
    for (int q = 0; q <= 4; ++q)
        EXPECT_NEAR(static_cast<double>(s.At(q / 4.0L, 0.1L)), expected[q], 1e-4)
            << "xi " << q / 4.0;
}

// The largest deviation of the solver's field from the series at the model
// time the calculation ends at (it overshoots t1 by less than one step).
double Deviation(const TInputData& in, const SeriesSolution& series) {
    std::vector<double> T = CalculateTemperatureField(in, [](std::int32_t) {});
    // The same time step as the solver takes, added up the same way.
    const double dx = static_cast<double>(in.H / static_cast<Ext>(in.N));
    const Ext D = std::max(in.alfa1, in.alfa2) * static_cast<Ext>(dx) + in.Lyambda;
    const double dt = static_cast<double>(static_cast<Ext>(dx) * dx * (0.4L * in.p * in.c) / D);
    double time = 0;
    while (!(time > in.t1))
        time = static_cast<double>(static_cast<Ext>(time) + dt);
    const Ext a = in.Lyambda / (static_cast<Ext>(in.p) * in.c);
    const Ext Fo = a * time / (static_cast<Ext>(in.H) * in.H);
    double worst = 0;
    for (int i = 0; i <= in.N; ++i)
        worst =
            std::max(worst, std::fabs(T[i] - static_cast<double>(series.At(Ext(i) / in.N, Fo))));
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
        const Plate plate{c.in.Tn, c.in.Tf1, c.in.Tf2, c.in.alfa1 * c.in.H / c.in.Lyambda,
                          c.in.alfa2 * c.in.H / c.in.Lyambda};
        const SeriesSolution series(plate);
        double previous = 0;
        for (int N : {20, 40, 80, 160}) {
            TInputData in = c.in;
            in.N = N;
            const double deviation = Deviation(in, series);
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
