// The long cylinder and the sphere: the heat each step moves is accounted
// for, the time step keeps every node free of oscillation, the field tends to
// the exact steady profile at second order, a solid body ignores fluid 1,
// and every path of the solver gives the same bits and the same faults.

#include "core/error.h"
#include "core/solver.h"
#include "core/time_step.h"
#include "tests/core/solver_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace solver_harness;
using Ext = long double;

// Tn, Tf1, Tf2, alfa1, alfa2, H, p, c, Lyambda, t1, N: a steel-like wall.
TInputData Wall(Body body, double R, std::int32_t N) {
    TInputData in{15, 300, -20, 45.5, 12, 20, 7.8, 0.46, 0.5, 0, N};
    in.body = body;
    in.R = R;
    return in;
}

std::string Name(const TInputData& in) {
    std::string name = in.body == Body::Cylinder ? "cylinder" : "sphere";
    return name + (in.R == 0 ? ", solid" : ", R " + std::to_string(in.R)) + ", N " +
           std::to_string(in.N);
}

// The body's geometry written out on its own, from the radii: the shell of
// each node, the surface between neighbours and the faces' surfaces (the
// factor 2 pi or 4 pi left out, as it cancels).
struct Geometry {
    std::vector<Ext> V; // N + 1
    std::vector<Ext> G; // N + 2: the conductances, G[0] and G[N+1] the fluids'
};

Geometry GeometryOf(const TInputData& in) {
    const Ext dx = static_cast<Ext>(in.H) / in.N;
    const auto radius = [&](Ext i) { return in.R + i * dx; };
    const auto area = [&](Ext r) { return in.body == Body::Cylinder ? r : r * r; };
    const auto within = [&](Ext r) {
        return in.body == Body::Cylinder ? r * r / 2 : r * r * r / 3;
    };
    Geometry g;
    for (std::int32_t i = 0; i <= in.N; ++i) {
        const Ext a = i == 0 ? radius(0) : radius(i - 0.5L);
        const Ext b = i == in.N ? radius(in.N) : radius(i + 0.5L);
        g.V.push_back(within(b) - within(a));
    }
    g.G.push_back(in.R == 0 ? 0 : in.alfa1 * area(radius(0)));
    for (std::int32_t i = 1; i <= in.N; ++i)
        g.G.push_back(in.Lyambda * area(radius(i - 0.5L)) / dx);
    g.G.push_back(in.alfa2 * area(radius(in.N)));
    return g;
}

// ---- The heat balance --------------------------------------------------------

TEST(BodySolver, WhatTheFacesLetInIsWhatTheNodesGainInEveryStep) {
    struct Case {
        Body body;
        double R;
        double alfa1, alfa2;
    };
    const Case cases[] = {
        {Body::Cylinder, 0, 45.5, 12},   {Body::Cylinder, 5, 45.5, 12},
        {Body::Cylinder, 400, 0.3, 900}, {Body::Sphere, 0, 45.5, 12},
        {Body::Sphere, 5, 45.5, 12},     {Body::Sphere, 0.01, 900, 0},
    };
    for (const Case& c : cases) {
        TInputData in = Wall(c.body, c.R, 40);
        in.alfa1 = c.alfa1;
        in.alfa2 = c.alfa2;
        in = Lasting(in, in.N, 600);
        const Geometry g = GeometryOf(in);
        const Ext dt = TimeStep(in);
        const Ext pc = static_cast<Ext>(in.p) * in.c;
        RunControl control;
        Recording how;
        how.snapshots = true;
        how.control = &control;
        how.alsoOnStep = [&](std::int32_t) { control.RequestSnapshot(); };
        const Outcome run = Record(in, how);
        ASSERT_EQ(run.error, "") << Name(in);
        ASSERT_EQ(run.snapshotTimes.size(), run.progress.size() + 1) << Name(in);
        Ext worst = 0;
        for (std::size_t k = 1; k < run.snapshotTimes.size(); ++k) {
            const auto before = run.Snapshot(k - 1);
            const auto after = run.Snapshot(k);
            Ext gained = 0;
            Ext held = 0;
            for (std::size_t i = 0; i < before.size(); ++i) {
                gained += pc * g.V[i] * (static_cast<Ext>(after[i]) - before[i]);
                held += pc * g.V[i] * std::fabs(static_cast<Ext>(before[i]));
            }
            const Ext letIn = dt * (g.G[0] * (in.R == 0 ? 0 : in.Tf1 - before.front()) +
                                    g.G.back() * (in.Tf2 - static_cast<Ext>(before.back())));
            // Each node's new value is rounded to double once: half a unit
            // of its last place, 2^-53 of the heat it holds, and a little
            // more for the rounded coefficients.
            const Ext error = std::fabs(gained - letIn) / held;
            worst = std::max(worst, error);
            ASSERT_LT(error, 4 * 0x1p-53L)
                << Name(in) << ", step " << k << ": gained " << static_cast<double>(gained)
                << ", let in " << static_cast<double>(letIn);
        }
        // The field did change: the balance is not of a body at rest.
        EXPECT_NE(run.T.front(), in.Tn) << Name(in);
        EXPECT_GT(worst, 0) << Name(in);
    }
}

// ---- The time step -----------------------------------------------------------

TEST(BodySolver, TheTimeStepIsFourFifthsOfTheStrictestNodesLimit) {
    // Every node's own limit p c V / (G_left + G_right), over all nodes: the
    // solver asks only the faces and their neighbours.
    for (const Body body : {Body::Cylinder, Body::Sphere})
        for (const double R : {0.0, 1e-3, 0.5, 20.0, 1e5})
            for (const std::int32_t N : {1, 2, 3, 17, 400})
                for (const double alfa : {0.0, 3.0, 1e4}) {
                    TInputData in = Wall(body, R, N);
                    in.alfa1 = alfa;
                    const Geometry g = GeometryOf(in);
                    Ext least = INFINITY;
                    for (std::int32_t i = 0; i <= N; ++i)
                        least = std::min(least, static_cast<Ext>(in.p) * in.c * g.V[i] /
                                                    (g.G[i] + g.G[i + 1]));
                    const double dt = TimeStep(in);
                    EXPECT_NEAR(dt / (0.8L * least), 1, 1e-12) << Name(in) << ", alfa1 " << alfa;
                }
}

// ---- Towards the exact steady profile ----------------------------------------

// The steady profile T = A + B f(r) with f = ln r (cylinder) or -1/r
// (sphere), from the two faces' conditions
//   Lyambda T'(R) = alfa1 (T(R) - Tf1),  Lyambda T'(Ro) = alfa2 (Tf2 - T(Ro)).
double SteadyAt(const TInputData& in, double r) {
    const Ext Ro = static_cast<Ext>(in.R) + in.H;
    const auto f = [&](Ext x) { return in.body == Body::Cylinder ? std::log(x) : -1 / x; };
    const auto df = [&](Ext x) { return in.body == Body::Cylinder ? 1 / x : 1 / (x * x); };
    // Row 1: alfa1 A + (alfa1 f(R) - L f'(R)) B = alfa1 Tf1
    // Row 2: alfa2 A + (alfa2 f(Ro) + L f'(Ro)) B = alfa2 Tf2
    const Ext a11 = in.alfa1, a12 = in.alfa1 * f(in.R) - in.Lyambda * df(in.R);
    const Ext a21 = in.alfa2, a22 = in.alfa2 * f(Ro) + in.Lyambda * df(Ro);
    const Ext det = a11 * a22 - a12 * a21;
    const Ext A = (in.alfa1 * in.Tf1 * a22 - a12 * in.alfa2 * in.Tf2) / det;
    const Ext B = (a11 * in.alfa2 * in.Tf2 - a21 * in.alfa1 * in.Tf1) / det;
    return static_cast<double>(A + B * f(r));
}

TEST(BodySolver, TheSettledFieldApproachesTheExactSteadyProfileAtSecondOrder) {
    struct Case {
        Body body;
        double R, alfa1, alfa2;
    };
    const Case cases[] = {
        {Body::Cylinder, 10, 45.5, 12}, {Body::Cylinder, 2, 0.5, 50}, {Body::Sphere, 10, 45.5, 12},
        {Body::Sphere, 2, 50, 0.5},     {Body::Sphere, 5, 5, 5},
    };
    for (const Case& c : cases) {
        std::vector<double> errors;
        for (const std::int32_t N : {20, 40, 80}) {
            TInputData in = Wall(c.body, c.R, N);
            in.alfa1 = c.alfa1;
            in.alfa2 = c.alfa2;
            // Long enough for the slowest mode to have died away, whatever
            // the Biot numbers: many times the time of the heat's crossing
            // and of the faces' resistances.
            const double a = in.Lyambda / (in.p * in.c);
            const double Ro = c.R + in.H;
            const double resistance = in.Lyambda * (1 / c.alfa1 + 1 / c.alfa2) * Ro / in.H;
            in.t1 = 15 * (in.H * in.H / a) * (1 + resistance);
            const std::vector<double> T = CalculateTemperatureField(in, nullptr);
            const double range = std::fabs(in.Tf1 - in.Tf2);
            double worst = 0;
            for (std::int32_t i = 0; i <= N; ++i)
                worst = std::max(worst, std::fabs(T[i] - SteadyAt(in, c.R + i * in.H / N)) / range);
            errors.push_back(worst);
        }
        const std::string name = Name(Wall(c.body, c.R, 0));
        EXPECT_LT(errors.back(), 1e-3) << name;
        for (std::size_t k = 1; k < errors.size(); ++k) {
            const double order = std::log2(errors[k - 1] / errors[k]);
            EXPECT_GT(order, 1.8) << name << ": errors " << errors[k - 1] << ", " << errors[k];
            EXPECT_LT(order, 2.3) << name << ": errors " << errors[k - 1] << ", " << errors[k];
        }
    }
}

// A wall whose radius is a million times its thickness is a plate: the
// curvature changes the field by a millionth of the range at most.
TEST(BodySolver, AThinWallFarFromTheAxisIsAPlate) {
    for (const Body body : {Body::Cylinder, Body::Sphere}) {
        const TInputData plate = Lasting(Wall(Body::Plate, 0, 50), 50, 3000);
        TInputData wall = Wall(body, 2e7, 50);
        wall.t1 = plate.t1;
        const std::vector<double> P = CalculateTemperatureField(plate, nullptr);
        const std::vector<double> W = CalculateTemperatureField(wall, nullptr);
        ASSERT_EQ(P.size(), W.size());
        for (std::size_t i = 0; i < P.size(); ++i)
            ASSERT_NEAR(W[i], P[i], 320 * 2e-6) << Name(wall) << ", node " << i;
    }
}

// ---- The solid body ----------------------------------------------------------

TEST(BodySolver, FluidOneTakesNoPartInASolidBody) {
    for (const Body body : {Body::Cylinder, Body::Sphere}) {
        const TInputData in = Lasting(Wall(body, 0, 30), 30, 500);
        const Outcome expected = Record(in);
        ASSERT_EQ(expected.error, "");
        for (const auto& [alfa1, Tf1] : {std::pair{0.0, 0.0}, {1e6, 1e300}, {-5.0, -1e300}}) {
            TInputData other = in;
            other.alfa1 = alfa1;
            other.Tf1 = Tf1;
            EXPECT_EQ(Difference(Record(other), expected), "")
                << Name(in) << ", alfa1 " << alfa1 << ", Tf1 " << Tf1;
        }
        // The heat reached the centre: every node took part.
        EXPECT_NE(expected.T.front(), in.Tn) << Name(in);
    }
}

// ---- Faults ------------------------------------------------------------------

TEST(BodySolver, FaultsEndTheRunWithTheirMessages) {
    struct Case {
        const char* name;
        Body body;
        double R;
        void (*change)(TInputData&);
        std::string_view message;
    };
    const Case cases[] = {
        {"a negative inner radius", Body::Cylinder, -1, [](TInputData&) {},
         messages::kNegativeRadius},
        {"a negative inner radius", Body::Sphere, -1e-300, [](TInputData&) {},
         messages::kNegativeRadius},
        // The surfaces at a radius of 1e200 are beyond the doubles in a sphere.
        {"a radius whose square overflows", Body::Sphere, 1e200, [](TInputData&) {},
         messages::kOverflow},
        {"no conduction and no fluid", Body::Cylinder, 0,
         [](TInputData& in) { in.Lyambda = in.alfa2 = 0; }, messages::kDivisionByZero},
        {"no grid", Body::Sphere, 3, [](TInputData& in) { in.N = -1; }, messages::kRangeCheck},
        // A fluid that takes more heat the hotter the face is leaves no
        // step that keeps the face node a weighted mean.
        {"a negative heat-transfer coefficient", Body::Sphere, 3,
         [](TInputData& in) { in.alfa2 = -300; }, messages::kTimeStalled},
    };
    for (const Case& c : cases) {
        TInputData in = Lasting(Wall(c.body, c.R, 20), 20, 50);
        c.change(in);
        for (const Tuning& tuning : {OneThread(), TwoThreads(kModes[0])})
            EXPECT_EQ(Record(in, tuning).error, c.message) << c.name;
        EXPECT_EQ(Record(in).error, c.message) << c.name;
    }
    // A plate has no inner radius.
    TInputData plate = Lasting(Wall(Body::Plate, -1, 20), 20, 50);
    EXPECT_EQ(Record(plate).error, "");
}

// ---- Every path alike --------------------------------------------------------

TEST(BodySolver, EveryPathGivesTheSameBitsAndFaultsOnRandomBodies) {
    SheetGenerator sheets(20261218);
    std::map<std::string, int> outcomes;
    for (int k = 0; k < 800; ++k) {
        const TInputData in = sheets.NextBody();
        Recording plain;
        const Tuning everyNode = OneThread(VectorPath::automatic, false);
        plain.tuning = &everyNode;
        const Outcome expected = Record(in, plain);
        const std::string where = "sheet " + std::to_string(k) + ", " + Name(in);
        Recording how = plain;
        const Tuning skipping = OneThread();
        how.tuning = &skipping;
        ASSERT_EQ(Difference(Record(in, how), expected), "") << where << ", one thread";
        for (const Mode& mode : kModes) {
            const Tuning two = TwoThreads(mode);
            how.tuning = &two;
            ASSERT_EQ(Difference(Record(in, how), expected), "") << where << ", " << Describe(mode);
        }
        ++outcomes[expected.error];
    }
    for (const auto& [message, count] : outcomes)
        std::printf("%5d  %s\n", count, message.empty() ? "(result)" : message.c_str());
    EXPECT_GT(outcomes[""], 300);
    for (std::string_view message : {messages::kOverflow, messages::kNegativeRadius})
        EXPECT_GT(outcomes[std::string(message)], 5) << message;
}

} // namespace
