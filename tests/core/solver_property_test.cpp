// The production solver against a straightforward kernel on random sheets:
// the node values to the bit, the progress values and the first fault's
// message must all agree. The kernel below is the formulas written out as
// they read, every operation followed by a test of the fault flags.

#include "core/error.h"
#include "core/solver.h"
#include "core/solver/kernel_avx2.h"
#include "core/solver/kernel_avx512.h"
#include "core/solver/tuning.h"
#include "tests/core/fp_settings.h"
#include "tests/core/solver_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Ext = long double;

using namespace solver_harness;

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
    std::int32_t step = 0;
    std::int32_t node = -1;
    try {
        const std::int32_t count = static_cast<std::int32_t>(static_cast<std::uint32_t>(in.N) + 1u);
        if (count <= 0 || count >= (1 << 28))
            throw FaultFound{"Range check error"};
        const std::int32_t n = in.N;
        std::vector<double> T(count, in.Tn), old(count);
        std::feclearexcept(FE_ALL_EXCEPT);
        // The grid step and the time step as the formulas read, computed here on
        // their own: this kernel is the oracle the solver is held to.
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
            ++step;
            time = Check(static_cast<double>(Check(static_cast<Ext>(time) + dt)));
            old = T;
            node = 0;
            T[0] = face(in.alfa1, in.Tf1, old[0], old[1]);
            node = n;
            T[n] = face(in.alfa2, in.Tf2, old[n], old[n - 1]);
            for (std::int32_t i = 1; i < n; ++i) {
                node = i;
                const Ext X = Check(Check(1 - Check(Check(Check(2 * L) * dt) / A)) * old[i]);
                const Ext sum = Check(static_cast<Ext>(old[i + 1]) + old[i - 1]);
                T[i] = Check(static_cast<double>(Check(Check(Check(Check(L * dt) * sum) / A) + X)));
            }
            node = -1;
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
        out.faultStep = step;
        out.faultNode = node;
    }
    return out;
}

// A run under `tuning`, with what its paths did added to `counters`.
Outcome Counted(const TInputData& in, const Tuning& tuning, Counters* counters) {
    Recording how;
    how.tuning = &tuning;
    how.counters = counters;
    return Record(in, how);
}

testing::AssertionResult SameOutcome(const Outcome& actual, const Outcome& expected) {
    const std::string difference = Difference(actual, expected);
    if (difference.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << difference;
}

// The vector kernels the tests force, each where the processor runs it:
// through it every inner node it certifies, through the x87 code the rest.
struct ForcedKernel {
    VectorKernel kernel;
    bool (*supported)();
};
const ForcedKernel kForcedKernels[] = {
    {VectorKernel::avx512, &solver_avx512::Supported},
    {VectorKernel::avx2, &solver_avx2::Supported},
};

bool AnyVectorKernel() {
    return solver_avx512::Supported() || solver_avx2::Supported();
}

TEST(SolverProperty, MatchesTheStraightforwardKernelBitForBit) {
    SheetGenerator sheets(20261215);
    std::map<std::string, int> outcomes;
    Counters forced[std::size(kForcedKernels)];
    for (int k = 0; k < 3000; ++k) {
        const TInputData in = sheets.Next();
        const Outcome expected = Straightforward(in);
        const Outcome actual = Record(in);
        const std::string where = "sheet " + std::to_string(k) + " N " + std::to_string(in.N);
        ASSERT_EQ(actual.error, expected.error) << where;
        ASSERT_EQ(actual.progress, expected.progress) << where;
        ASSERT_EQ(actual.T.size(), expected.T.size()) << where;
        // (An empty vector's data() may be null, which memcmp must not get.)
        ASSERT_TRUE(actual.T.empty() || std::memcmp(actual.T.data(), expected.T.data(),
                                                    actual.T.size() * sizeof(double)) == 0)
            << where;
        // The inner nodes through each certified vector kernel wherever it
        // can run, and through the x87 kernel alone.
        for (std::size_t f = 0; f < std::size(kForcedKernels); ++f) {
            const VectorKernel kernel = kForcedKernels[f].kernel;
            ASSERT_TRUE(SameOutcome(
                Counted(in, OneThread(VectorPath::forcedOn, true, kernel), &forced[f]), expected))
                << where << ", " << Name(kernel) << " forced on";
        }
        ASSERT_TRUE(SameOutcome(Record(in, OneThread(VectorPath::forcedOff)), expected))
            << where << ", " << Name(VectorPath::forcedOff);
        ++outcomes[expected.error];
    }
    // Each kernel ran where the processor has it, and left lanes to the x87
    // code.
    for (std::size_t f = 0; f < std::size(kForcedKernels); ++f) {
        const Counters& c = forced[f];
        const char* name = Name(kForcedKernels[f].kernel);
        std::printf("%s: %lld node updates, %lld of them uncertain\n", name, c.vectorLanes,
                    c.uncertainLanes);
        if (kForcedKernels[f].supported()) {
            EXPECT_GT(c.vectorLanes, 100000) << name;
            EXPECT_GT(c.uncertainLanes, 100) << name;
        } else {
            EXPECT_EQ(c.vectorLanes, 0) << name;
        }
        EXPECT_EQ(c.avx2Lanes, kForcedKernels[f].kernel == VectorKernel::avx2 ? c.vectorLanes : 0)
            << name;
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

TEST(SolverProperty, EveryKernelShowsTheSameSnapshotsOnOneThreadAndTwo) {
    // Random sheets, recorded with every snapshot, through each vector
    // kernel forced on and left to choose, on one thread and on two: the
    // snapshots, progress values and ends are those of the x87 kernel on the
    // same threads (two threads show the fields of their rounds' ends).
    SheetGenerator sheets(26);
    Counters avx2;
    for (int k = 0; k < 400; ++k) {
        const TInputData in = sheets.Next();
        for (bool two : {false, true}) {
            const auto tuning = [two](VectorPath path, VectorKernel kernel) {
                return two ? TwoThreads(Mode{5, 7, false, path, true, kernel})
                           : OneThread(path, true, kernel);
            };
            Recording how;
            how.snapshots = true;
            const Tuning x87 = tuning(VectorPath::forcedOff, VectorKernel::best);
            how.tuning = &x87;
            const Outcome expected = Record(in, how);
            for (const ForcedKernel& f : kForcedKernels) {
                for (VectorPath path : {VectorPath::forcedOn, VectorPath::automatic}) {
                    const Tuning t = tuning(path, f.kernel);
                    how.tuning = &t;
                    how.counters = &avx2;
                    ASSERT_TRUE(SameOutcome(Record(in, how), expected))
                        << "sheet " << k << " N " << in.N << ", " << Name(f.kernel) << ", "
                        << Name(path) << (two ? ", two threads" : ", one thread");
                }
            }
        }
    }
    if (solver_avx2::Supported()) {
        EXPECT_GT(avx2.avx2Lanes, 10000);
    }
}

// ---- The two-thread path ------------------------------------------------------

Tuning TwoThreads(std::int32_t depth) {
    return TwoThreads(Mode{depth, kWhole, false});
}

TEST(SolverProperty, TwoThreadsMatchTheStraightforwardKernelAtEveryRoundDepth) {
    SheetGenerator sheets(20261215);
    for (int k = 0; k < 3000; ++k) {
        const TInputData in = sheets.Next();
        const Outcome expected = Straightforward(in);
        for (const Mode& mode : kModes)
            ASSERT_TRUE(SameOutcome(Record(in, TwoThreads(mode)), expected))
                << "sheet " << k << " N " << in.N << ", " << Describe(mode);
    }
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// Tn, Tf1, Tf2, alfa1, alfa2, H, p, c, Lyambda, t1, N: a steel-like plate.
const TInputData kPlate{15, 300, -20, 45.5, 12, 20, 7.8, 0.46, 0.5, 0, 0};

struct FaultScenario {
    const char* name;
    TInputData (*make)(std::int32_t n, int variant);
};

// Sheets whose first fault arises at a chosen place: at the split between
// the threads' nodes (so in one thread's nodes and the other's ghost nodes),
// at face N (the worker's) or face 0 (the caller's), in a step that moves
// with N or with the variant, so that it falls at every position in a block.
const FaultScenario kFaultScenarios[] = {
    // An infinite fluid temperature makes the face node infinite without a
    // fault; +inf spreads from face 0 and -inf from face N one node a step,
    // and where they meet, in the middle, inf - inf is invalid.
    {"opposite infinities meet in the middle",
     [](std::int32_t n, int variant) {
         TInputData in = Lasting(kPlate, n, 10 * n + 50);
         in.Tf1 = kInf;
         in.Tf2 = -kInf;
         in.Tn = variant;
         return in;
     }},
    // A negative heat-transfer coefficient makes face N grow geometrically
    // from Tn until it overflows; the larger Tn, the sooner.
    {"face N grows until it overflows",
     [](std::int32_t n, int variant) {
         TInputData in = kPlate;
         in.alfa1 = 10;
         in.alfa2 = -30;
         in.Tf1 = in.Tf2 = 0;
         in = Lasting(in, n, 400);
         in.Tn = std::ldexp(1.0, 1000 - 7 * variant);
         return in;
     }},
    {"face 0 grows until it overflows",
     [](std::int32_t n, int variant) {
         TInputData in = kPlate;
         in.alfa1 = -30;
         in.alfa2 = 10;
         in.Tf1 = in.Tf2 = 0;
         in = Lasting(in, n, 400);
         in.Tn = std::ldexp(1.0, 1000 - 7 * variant);
         return in;
     }},
    // A negative conductivity amplifies every disturbance from the faces;
    // the inner nodes near a face overflow first.
    {"negative conductivity",
     [](std::int32_t n, int variant) {
         TInputData in{std::ldexp(1.0, 1000 - 5 * variant), 0, 0, 10, 10, 10, 1, 1, -1, 0, 0};
         return Lasting(in, n, 400);
     }},
};

TEST(SolverProperty, TwoThreadsNameTheFirstFaultWhereverItArises) {
    // What the cases must reach, lest the table stop testing what it claims.
    std::set<std::string> reached;
    std::map<std::string, int> faulted;
    for (const FaultScenario& scenario : kFaultScenarios) {
        for (std::int32_t n : {1, 2, 3, 4, 5, 8, 9, 16, 17, 30, 31, 60, 61, 127, 200}) {
            for (int variant = 0; variant < 6; ++variant) {
                const TInputData in = scenario.make(n, variant);
                const Outcome expected = Straightforward(in);
                faulted[scenario.name] += expected.error.empty() ? 0 : 1;
                for (const Mode& mode : kModes) {
                    ASSERT_TRUE(SameOutcome(Record(in, TwoThreads(mode)), expected))
                        << scenario.name << " N " << n << " variant " << variant << ", "
                        << Describe(mode);
                    if (expected.faultNode < 0 || expected.faultStep < 1 || mode.chunk != kWhole ||
                        mode.takeBack)
                        continue;
                    const std::int32_t depth = mode.depth;
                    const std::int32_t split = (n + 1) / 2;
                    const std::int32_t node = expected.faultNode;
                    // Position of the faulting step in its block (0 = first).
                    const std::int32_t inBlock = (expected.faultStep - 1) % depth;
                    const std::int32_t reach = depth - 1 - inBlock;
                    reached.insert(node >= split ? "in the worker's nodes"
                                                 : "in the caller's nodes");
                    if (node >= split && node < split + reach)
                        reached.insert("in the caller's ghost nodes");
                    if (node < split && node >= split - reach)
                        reached.insert("in the worker's ghost nodes");
                    if (depth == 7)
                        reached.insert("at step " + std::to_string(inBlock) + " of a block");
                }
            }
        }
    }
    for (const char* place : {"in the worker's nodes", "in the caller's nodes",
                              "in the caller's ghost nodes", "in the worker's ghost nodes"})
        EXPECT_TRUE(reached.count(place)) << place;
    for (int step = 0; step < 7; ++step)
        EXPECT_TRUE(reached.count("at step " + std::to_string(step) + " of a block")) << step;
    // At least half of the 15 sizes and 6 variants each fault.
    for (const FaultScenario& scenario : kFaultScenarios)
        EXPECT_GE(faulted[scenario.name], 45) << scenario.name;
}

TEST(SolverProperty, TwoThreadsKeepResultsOverManyBlocks) {
    for (std::int32_t n : {1, 2, 5, 33, 200, 1001}) {
        const TInputData in = Lasting(kPlate, n, 300);
        const Outcome expected = Straightforward(in);
        ASSERT_EQ(expected.error, "");
        for (const Mode& mode : kModes)
            EXPECT_TRUE(SameOutcome(Record(in, TwoThreads(mode)), expected))
                << "N " << n << ", " << Describe(mode);
    }
}

struct Stop {
    int at;
};

TEST(SolverProperty, AnExceptionFromAProgressCallEndsTheWorker) {
    const TInputData in = Lasting(kPlate, 50, 200);
    const Outcome expected = Straightforward(in);
    ASSERT_EQ(expected.progress.size(), 200u);
    for (std::int32_t depth : {1, 3, 7, 64}) {
        for (int at : {1, 2, 3, 7, 8, 9, 64, 65, 100, 200}) {
            std::vector<std::int32_t> seen;
            try {
                const Tuning tuning = TwoThreads(depth);
                RunObserver observer;
                observer.onStep = [&](const RunProgress& p) {
                    seen.push_back(p.position);
                    if (static_cast<int>(seen.size()) == at)
                        throw Stop{at};
                };
                solver_tuning::Calculate(in, tuning, observer);
                ADD_FAILURE() << "no exception, depth " << depth << " at " << at;
            } catch (const Stop& stop) {
                EXPECT_EQ(stop.at, at);
            }
            EXPECT_EQ(seen, std::vector<std::int32_t>(expected.progress.begin(),
                                                      expected.progress.begin() + at))
                << "depth " << depth << " at " << at;
        }
    }
}

TEST(SolverProperty, AProgressCallMayRunAnotherCalculation) {
    const TInputData outer = Lasting(kPlate, 40, 100);
    const TInputData inner[] = {
        Lasting(kPlate, 25, 30),
        kFaultScenarios[0].make(17, 1),
        kFaultScenarios[1].make(31, 3),
    };
    for (std::int32_t depth : {1, 3, 7}) {
        std::vector<Outcome> nested;
        int calls = 0;
        const Outcome result = Record(outer, TwoThreads(depth), [&](std::int32_t) {
            ++calls;
            if (calls == 2 || calls == 8 || calls == 50)
                for (const TInputData& in : inner)
                    nested.push_back(Record(in, TwoThreads(depth + 1)));
        });
        EXPECT_TRUE(SameOutcome(result, Straightforward(outer))) << "depth " << depth;
        ASSERT_EQ(nested.size(), 9u);
        for (std::size_t i = 0; i < nested.size(); ++i)
            EXPECT_TRUE(SameOutcome(nested[i], Straightforward(inner[i % 3])))
                << "depth " << depth << " nested run " << i;
    }
}

TEST(SolverProperty, TheWorkerRoundsAsTheCallingThreadDoes) {
    const auto& settings = kX87RoundingSettings;
    const TInputData in = Lasting(kPlate, 30, 60);
    const Outcome plain = Record(in, OneThread());
    for (const auto& setting : settings) {
        // Set before the calculation, and changed by a progress call while
        // the worker already computes the next block.
        for (int changeAt : {0, 5, 9}) {
            Outcome one;
            Outcome two[2];
            {
                FpEnvironmentGuard guard;
                if (changeAt == 0)
                    setting.set();
                int calls = 0;
                auto onStep = [&](std::int32_t) {
                    if (++calls == changeAt)
                        setting.set();
                };
                one = Record(in, OneThread(), onStep);
            }
            for (int d = 0; d < 2; ++d) {
                FpEnvironmentGuard guard;
                if (changeAt == 0)
                    setting.set();
                int calls = 0;
                two[d] = Record(in, TwoThreads(d == 0 ? 3 : 7), [&](std::int32_t) {
                    if (++calls == changeAt)
                        setting.set();
                });
            }
            const std::string where =
                std::string(setting.name) + " from call " + std::to_string(changeAt);
            EXPECT_FALSE(SameOutcome(one, plain)) << where << " leaves the result as it was";
            EXPECT_TRUE(SameOutcome(two[0], one)) << where << ", depth 3";
            EXPECT_TRUE(SameOutcome(two[1], one)) << where << ", depth 7";
        }
    }
}

} // namespace

// ---- The vector path -----------------------------------------------------------

TEST(SolverProperty, AFaultInsideAVectorisedBlockIsNamedAsBefore) {
    if (!AnyVectorKernel())
        GTEST_SKIP() << "no vector kernel runs on this processor";
    // The inner nodes of a step go through the kernel eight at a time from
    // node 1: a fault at node 8 b + 1 + j, 1 <= j <= 6, lies inside a block
    // whose other lanes the kernel may have certified. The faulting lane
    // itself is never certified, so the x87 code computes it and raises the
    // flag, and the step is replayed with every operation checked. Each
    // kernel the processor runs, on one thread and two.
    for (const ForcedKernel& f : kForcedKernels) {
        if (!f.supported())
            continue;
        std::set<std::int32_t> lanes;
        for (const FaultScenario& scenario : kFaultScenarios) {
            for (std::int32_t n : {17, 26, 31, 44, 61, 100, 127, 200}) {
                for (int variant = 0; variant < 6; ++variant) {
                    const TInputData in = scenario.make(n, variant);
                    const Outcome expected = Straightforward(in);
                    Counters stats;
                    ASSERT_TRUE(SameOutcome(
                        Counted(in, OneThread(VectorPath::forcedOn, true, f.kernel), &stats),
                        expected))
                        << scenario.name << " N " << n << " variant " << variant << ", "
                        << Name(f.kernel);
                    ASSERT_TRUE(SameOutcome(
                        Record(in, TwoThreads(Mode{7, kWhole, false, VectorPath::forcedOn, true,
                                                   f.kernel})),
                        expected))
                        << scenario.name << " N " << n << " variant " << variant << ", "
                        << Name(f.kernel) << ", two threads";
                    const std::int32_t node = expected.faultNode;
                    if (stats.vectorLanes > 0 && node >= 1 && node < n)
                        lanes.insert((node - 1) % 8);
                }
            }
        }
        for (std::int32_t lane = 1; lane <= 6; ++lane)
            EXPECT_TRUE(lanes.count(lane))
                << Name(f.kernel) << ": no fault in lane " << lane << " of a block";
    }
}

// Sets MXCSR bits on top of its present value.
TEST(SolverProperty, OtherRoundingSettingsLeaveTheInnerNodesToTheX87Kernel) {
    // Settings other than the defaults, made by the caller before the run or
    // by a progress call during it: the vector kernel steps aside, and the
    // results are what the x87 kernel gives under them. (fesetround sets
    // both the x87 unit and MXCSR.)
    const struct {
        const char* name;
        void (*set)();
        bool changesX87; // whether the x87 results differ from the defaults'
    } settings[] = {
        {"rounding upward", [] { std::fesetround(FE_UPWARD); }, true},
        {"rounding downward", [] { std::fesetround(FE_DOWNWARD); }, true},
        {"rounding toward zero", [] { std::fesetround(FE_TOWARDZERO); }, true},
        {"53-bit precision", &SetX87Precision53, true},
        {"flush to zero and denormals as zero", [] { SetMxcsrBits(0x8040); }, false},
        {"MXCSR rounding upward alone", [] { SetMxcsrBits(0x4000); }, false},
    };
    const TInputData in = Lasting(kPlate, 60, 80);
    Counters defaults;
    const Outcome plain = Counted(in, OneThread(VectorPath::forcedOn), &defaults);
    if (AnyVectorKernel()) {
        EXPECT_GT(defaults.vectorLanes, 0);
    }
    for (const auto& setting : settings) {
        for (int changeAt : {0, 5}) {
            auto run = [&](const Tuning& tuning, Counters* counters = nullptr) {
                FpEnvironmentGuard guard;
                if (changeAt == 0)
                    setting.set();
                int calls = 0;
                Recording how;
                how.tuning = &tuning;
                how.counters = counters;
                how.alsoOnStep = [&](std::int32_t) {
                    if (++calls == changeAt)
                        setting.set();
                };
                return Record(in, how);
            };
            const std::string where =
                std::string(setting.name) + " from call " + std::to_string(changeAt);
            const Outcome x87 = run(OneThread(VectorPath::forcedOff));
            EXPECT_EQ(SameOutcome(x87, plain), !setting.changesX87) << where;
            Counters stats;
            EXPECT_TRUE(SameOutcome(run(OneThread(VectorPath::automatic), &stats), x87)) << where;
            EXPECT_TRUE(SameOutcome(run(OneThread(VectorPath::forcedOn), &stats), x87)) << where;
            const Tuning two = TwoThreads(Mode{7, kWhole, false, VectorPath::forcedOn});
            EXPECT_TRUE(SameOutcome(run(two, &stats), x87)) << where << ", two threads";
            const Tuning avx2 = OneThread(VectorPath::forcedOn, true, VectorKernel::avx2);
            EXPECT_TRUE(SameOutcome(run(avx2, &stats), x87)) << where << ", AVX2 kernel";
            // Before the change, the first steps may use the vector kernel.
            if (changeAt == 0) {
                EXPECT_EQ(stats.vectorLanes, 0) << where;
            }
            EXPECT_EQ(stats.x87Lanes > 0, AnyVectorKernel()) << where;
        }
    }
}
