// The production solver against a straightforward kernel on random sheets:
// the node values to the bit, the progress values and the first fault's
// message must all agree. The kernel below is the formulas written out as
// they read, every operation followed by a test of the fault flags.

#include "core/error.h"
#include "core/solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Ext = long double;

struct Outcome {
    std::vector<double> T;
    std::vector<std::int32_t> progress;
    std::string error;
};

struct FaultFound {
    std::string message;
};

// Raises the first fault of the operation just made.
template <class V> V Check(V v) {
    volatile V keep = v; // the operation is complete before the flags are read
    const int f = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    if (f & FE_INVALID)
        throw FaultFound{"Invalid floating point operation"};
    if (f & FE_DIVBYZERO)
        throw FaultFound{"Floating point division by zero"};
    if (f & FE_OVERFLOW)
        throw FaultFound{"Floating point overflow"};
    return keep;
}

Outcome Straightforward(const TInputData& in) {
    Outcome out;
    try {
        const std::int32_t count = static_cast<std::int32_t>(static_cast<std::uint32_t>(in.N) + 1u);
        if (count <= 0 || count >= (1 << 28))
            throw FaultFound{"Range check error"};
        const std::int32_t n = in.N;
        std::vector<double> T(count, in.Tn), old(count);
        std::feclearexcept(FE_ALL_EXCEPT);
        const double dx = Check(static_cast<double>(Check(in.H / static_cast<Ext>(n))));
        const double M = in.alfa1 > in.alfa2 ? in.alfa1 : in.alfa2;
        const Ext D = Check(Check(M * static_cast<Ext>(dx)) + in.Lyambda);
        const Ext num = Check(Check(static_cast<Ext>(dx) * dx) * Check(Check(0.4L * in.p) * in.c));
        const double dt = Check(static_cast<double>(Check(num / D)));
        const Ext A =
            Check(Check(static_cast<Ext>(dx) * dx) * Check(static_cast<Ext>(in.p) * in.c));
        const Ext E = Check(Check(static_cast<Ext>(in.p) * in.c) * dx);
        const Ext L = in.Lyambda;
        auto face = [&](double alfa, double Tf, double Ti, double nb) {
            const Ext a2 = Check(2 * static_cast<Ext>(alfa));
            const Ext X = Check(
                Check(Check(1 - Check(Check(Check(2 * L) * dt) / A)) - Check(Check(a2 * dt) / E)) *
                Ti);
            const Ext left = Check(Check(Check(Check(2 * L) * dt) * nb) / A);
            const Ext right = Check(Check(Check(a2 * dt) * Tf) / E);
            return Check(static_cast<double>(Check(Check(left + X) + right)));
        };
        double time = 0;
        for (;;) {
            const double previous = time;
            time = Check(static_cast<double>(Check(static_cast<Ext>(time) + dt)));
            old = T;
            T[0] = face(in.alfa1, in.Tf1, old[0], old[1]);
            T[n] = face(in.alfa2, in.Tf2, old[n], old[n - 1]);
            for (std::int32_t i = 1; i < n; ++i) {
                const Ext X = Check(Check(1 - Check(Check(Check(2 * L) * dt) / A)) * old[i]);
                const Ext sum = Check(static_cast<Ext>(old[i + 1]) + old[i - 1]);
                T[i] = Check(static_cast<double>(Check(Check(Check(Check(L * dt) * sum) / A) + X)));
            }
            const Ext q = Check(static_cast<Ext>(time) / Check(static_cast<Ext>(in.t1) / 100));
            const long long p = Check(std::llrint(q));
            out.progress.push_back(static_cast<std::int32_t>(static_cast<std::uint64_t>(p)));
            if (time > in.t1)
                break;
            if (!(time > previous))
                throw FaultFound{"Time step does not advance the model time"};
        }
        out.T = T;
    } catch (const FaultFound& f) {
        out.error = f.message;
    }
    return out;
}

Outcome Production(const TInputData& in) {
    Outcome out;
    try {
        out.T = CalculateTemperatureField(in, [&](std::int32_t p) { out.progress.push_back(p); });
    } catch (const AppError& e) {
        out.error = e.what();
    }
    return out;
}

// Random sheets: mostly physical values, with zeros, negatives, tiny and
// huge magnitudes mixed in so that faults arise at different steps and nodes.
class SheetGenerator {
public:
    explicit SheetGenerator(unsigned seed) : rng_(seed) {}

    TInputData Next() {
        TInputData in;
        in.Tn = Value(-50, 400);
        in.Tf1 = Value(-50, 400);
        in.Tf2 = Value(-50, 400);
        in.alfa1 = Value(0, 100);
        in.alfa2 = Value(0, 100);
        in.H = Value(0.5, 50);
        in.p = Value(0.5, 10);
        in.c = Value(0.1, 2);
        in.Lyambda = Value(0.05, 60);
        const int kind = Pick(20);
        in.N = kind == 0 ? Pick(5) - 2 : (kind < 4 ? 1 + Pick(3000) : 1 + Pick(60));
        // A duration of a bounded number of steps, or an odd one.
        const double dt = ApproximateStep(in);
        const int steps = Pick(kind < 4 ? 4 : 120);
        switch (Pick(12)) {
        case 0:
            in.t1 = 0;
            break;
        case 1:
            in.t1 = -Uniform(0, 10);
            break;
        case 2:
            in.t1 = 1e-300;
            break;
        default:
            in.t1 = std::isfinite(dt) && dt > 0 ? dt * (steps + Uniform(0, 1)) : Uniform(0, 5);
        }
        // A tiny but positive step against a fixed duration would take
        // billions of steps (or stall only after 2^53 of them).
        if (std::isfinite(dt) && dt > 0 && in.t1 / dt > 1000)
            in.t1 = dt * (steps + Uniform(0, 1));
        std::feclearexcept(FE_ALL_EXCEPT);
        return in;
    }

private:
    // The solver's time step, computed the way the solver does.
    static double ApproximateStep(const TInputData& in) {
        if (in.N <= 0)
            return 0;
        const double dx = static_cast<double>(in.H / static_cast<Ext>(in.N));
        const Ext D = std::max(in.alfa1, in.alfa2) * static_cast<Ext>(dx) + in.Lyambda;
        return static_cast<double>(static_cast<Ext>(dx) * dx * (0.4L * in.p * in.c) / D);
    }

    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    double Uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng_);
    }

    double Value(double lo, double hi) {
        switch (Pick(40)) {
        case 0:
            return 0;
        case 1:
            return -Uniform(lo, hi);
        case 2:
            return Uniform(lo, hi) * 1e300;
        case 3:
            return -Uniform(lo, hi) * 1e300;
        case 4:
            return Uniform(lo, hi) * 1e-300;
        case 5:
            return 1e-320;
        default:
            return Uniform(lo, hi);
        }
    }

    std::mt19937_64 rng_;
};

TEST(SolverProperty, MatchesTheStraightforwardKernelBitForBit) {
    SheetGenerator sheets(20261215);
    std::map<std::string, int> outcomes;
    for (int k = 0; k < 3000; ++k) {
        const TInputData in = sheets.Next();
        const Outcome expected = Straightforward(in);
        const Outcome actual = Production(in);
        const std::string where = "sheet " + std::to_string(k) + " N " + std::to_string(in.N);
        ASSERT_EQ(actual.error, expected.error) << where;
        ASSERT_EQ(actual.progress, expected.progress) << where;
        ASSERT_EQ(actual.T.size(), expected.T.size()) << where;
        // (An empty vector's data() may be null, which memcmp must not get.)
        ASSERT_TRUE(actual.T.empty() || std::memcmp(actual.T.data(), expected.T.data(),
                                                    actual.T.size() * sizeof(double)) == 0)
            << where;
        ++outcomes[expected.error];
    }
    for (const auto& [message, count] : outcomes)
        std::printf("%5d  %s\n", count, message.empty() ? "(result)" : message.c_str());
    // The generator must reach every failure as well as many results.
    EXPECT_GT(outcomes[""], 1000);
    for (std::string_view message :
         {messages::kDivisionByZero, messages::kInvalidOperation, messages::kOverflow,
          messages::kRangeCheck, messages::kTimeStalled}) {
        EXPECT_GT(outcomes[std::string(message)], 20) << message;
    }
}

} // namespace
