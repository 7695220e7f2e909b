// The solver against the worked examples, its time accounting, its progress
// values and every way a calculation can fail.

#include "core/error.h"
#include "core/report.h"
#include "core/solver.h"
#include "core/solver/kernel_avx2.h"
#include "core/solver/kernel_avx512.h"
#include "core/solver/kernel_choice.h"
#include "core/solver/tuning.h"
#include "tests/core/solver_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using solver_harness::Outcome;
using solver_tuning::Counters;
using solver_tuning::Tuning;
using solver_tuning::VectorPath;

Outcome Calculate(const TInputData& in) {
    return solver_harness::Record(in);
}

std::vector<std::string> Printed(const std::vector<double>& T) {
    std::vector<std::string> out;
    for (double v : T)
        out.push_back(FormatNumber(v));
    return out;
}

std::uint64_t Bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Tn, Tf1, Tf2, alfa1, alfa2, H, p, c, Lyambda, t1, N
const TInputData kExample1{20, 100, 100, 1, 1, 4, 2.5, 1, 1, 1, 4};
const TInputData kExample2{15, 300, -20, 45.5, 12, 20, 7.8, 0.46, 0.5, 30, 5};
const TInputData kTimeAccumulation{20, 100, 100, 1, 1, 10, 1, 1, 1, 3, 10};

TEST(Solver, Example1ThreeStepsOfHalfASecond) {
    // dx = 1, D = 2, dt = 0.5: by hand three steps of 0.2 T0 + 0.4 T1 + 40 at
    // a face and 0.6 Ti + 0.2 (Ti-1 + Ti+1) inside.
    const Outcome r = Calculate(kExample1);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.progress, (std::vector<std::int32_t>{50, 100, 150}));
    EXPECT_EQ(Printed(r.T),
              (std::vector<std::string>{"62.24", "31.52", "22.56", "31.52", "62.24"}));
}

TEST(Solver, Example2NeedsExtendedIntermediates) {
    // Evaluated in double only, T[1] would print as 73.3466595166185.
    const Outcome r = Calculate(kExample2);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.progress.size(), 239u);
    EXPECT_EQ(r.progress.front(), 0);
    EXPECT_EQ(r.progress.back(), 100);
    EXPECT_EQ(Printed(r.T), (std::vector<std::string>{"299.378375287452", "73.3466595166189",
                                                      "21.8629618718385", "14.7461255001561",
                                                      "7.99948027922407", "-19.7102199608461"}));
}

TEST(Solver, StepCountsFollowTheTimeStep) {
    // dt = 0.5, 0.12582575342465754 and 0.31508232711306255 (the extended
    // constant 0.4 puts the last one an ulp below what the double 0.4 gives).
    TInputData twoIntervals = kExample2;
    twoIntervals.N = 2;
    const struct {
        const char* name;
        TInputData in;
        std::size_t steps;
    } cases[] = {
        {"example 1", kExample1, 3},
        {"example 2", kExample2, 239},
        {"example 2 with N = 2", twoIntervals, 96},
        {"time accumulation", kTimeAccumulation, 15},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Calculate(c.in).progress.size(), c.steps) << c.name;
}

TEST(Solver, TimeIsAccumulatedByRepeatedAddition) {
    // dt is the double nearest 0.2; fifteen additions give 3.0000000000000004,
    // which exceeds t1 = 3 (15 * dt at once would be exactly 3 and a 16th step).
    const Outcome r = Calculate(kTimeAccumulation);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.progress, (std::vector<std::int32_t>{7, 13, 20, 27, 33, 40, 47, 53, 60, 67, 73, 80,
                                                     87, 93, 100}));
    ASSERT_EQ(r.T.size(), 11u);
    EXPECT_EQ(FormatNumber(r.T[2]), "40.5846919302349");
}

TEST(Solver, ProgressRoundsHalfToEven) {
    TInputData in = kExample1;
    in.t1 = 100; // quotients 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, ...
    const Outcome r = Calculate(in);
    ASSERT_EQ(r.error, "");
    ASSERT_GE(r.progress.size(), 9u);
    EXPECT_EQ(std::vector<std::int32_t>(r.progress.begin(), r.progress.begin() + 9),
              (std::vector<std::int32_t>{0, 1, 2, 2, 2, 3, 4, 4, 4}));
    EXPECT_EQ(r.progress.size(), 201u);
    EXPECT_EQ(r.progress.back(), 100);
}

TEST(Solver, SymmetricInputsGiveAMirrorSymmetricField) {
    for (const TInputData& in : {kExample1, kTimeAccumulation}) {
        TInputData longer = in;
        longer.t1 = 50;
        for (const TInputData& c : {in, longer}) {
            const Outcome r = Calculate(c);
            ASSERT_EQ(r.error, "");
            for (std::size_t i = 0; i < r.T.size(); ++i)
                EXPECT_EQ(Bits(r.T[i]), Bits(r.T[r.T.size() - 1 - i])) << "node " << i;
        }
    }
}

TEST(Solver, OneIntervalComputesNodeOneFromTheOldNodeZero) {
    // N = 1, dx = 4, D = 8, dt = 2, A = 40, E = 10; one step by hand:
    // X = (1 - 16/40 - 4/10) * 20 = 4 at both faces, then
    // T0 = 16 * 20 / 40 + 4 + 4 * 100 / 10 = 52 and, from the old T0 = 20,
    // T1 = 16 * 20 / 40 + 4 + 0 = 12 (the new T0 would give 24.8).
    const TInputData in{20, 100, 0, 1, 1, 4, 2.5, 1, 4, 1, 1};
    const Outcome r = Calculate(in);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.T.size(), 2u);
    EXPECT_EQ(r.progress.size(), 1u);
    EXPECT_NEAR(r.T[0], 52, 1e-12);
    EXPECT_NEAR(r.T[1], 12, 1e-12);
}

TEST(Solver, UniformTemperatureStaysPut) {
    TInputData in = kExample2;
    in.Tn = in.Tf1 = in.Tf2 = 42.5;
    in.t1 = 600;
    const Outcome r = Calculate(in);
    ASSERT_EQ(r.error, "");
    for (double v : r.T)
        EXPECT_NEAR(v, 42.5, 1e-12);
}

TEST(Solver, ShortAndNegativeDurationsMakeExactlyOneStep) {
    TInputData shortRun = kExample1;
    shortRun.t1 = 0.25; // below dt = 0.5
    TInputData negative = kExample1;
    negative.t1 = -1;
    const Outcome a = Calculate(shortRun);
    EXPECT_EQ(a.progress, std::vector<std::int32_t>{200});
    const Outcome b = Calculate(negative);
    EXPECT_EQ(b.progress, std::vector<std::int32_t>{-50});
    EXPECT_EQ(a.T, b.T);
}

TEST(Solver, ProgressPassesTheLow32BitsOfA64BitRounding) {
    TInputData in = kExample1;
    in.t1 = 1e-8; // 0.5 / 1e-10 = 5e9: beyond 32 bits, within 64
    const Outcome r = Calculate(in);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.progress, std::vector<std::int32_t>{static_cast<std::int32_t>(
                              static_cast<std::uint32_t>(5000000000ULL & 0xFFFFFFFFu))});
}

struct FailureCase {
    const char* name;
    TInputData in;
    const char* message;
    std::size_t stepsBefore; // onStep calls made before the failure
};

TEST(Solver, FailuresCarryTheFirstFaultsMessage) {
    auto with = [](auto change) {
        TInputData in = kExample1;
        change(in);
        return in;
    };
    const FailureCase cases[] = {
        {"N = 0", with([](TInputData& d) { d.N = 0; }), "Floating point division by zero", 0},
        {"N = 0 and H = 0", with([](TInputData& d) { d.N = 0, d.H = 0; }),
         "Invalid floating point operation", 0},
        {"H = 0", with([](TInputData& d) { d.H = 0; }), "Invalid floating point operation", 0},
        {"p = 0", with([](TInputData& d) { d.p = 0; }), "Invalid floating point operation", 0},
        {"c = 0", with([](TInputData& d) { d.c = 0; }), "Invalid floating point operation", 0},
        // dx = 1, M = 1: Lyambda = -1 makes D = 0 under a non-zero numerator.
        {"D = 0", with([](TInputData& d) { d.Lyambda = -1; }), "Floating point division by zero",
         0},
        {"D = 0 and p = 0", with([](TInputData& d) { d.Lyambda = -1, d.p = 0; }),
         "Invalid floating point operation", 0},
        // The first step's nodes are computed, then its progress divides by zero.
        {"t1 = 0", with([](TInputData& d) { d.t1 = 0; }), "Floating point division by zero", 0},
        {"progress beyond 64 bits", with([](TInputData& d) { d.t1 = 1e-300; }),
         "Invalid floating point operation", 0},
        {"time step beyond the double range",
         with([](TInputData& d) { d.H = 1e300, d.N = 1, d.p = 1e300, d.c = 1e300; }),
         "Floating point overflow", 0},
        // A negative coefficient makes node 0 about 5 Tn - 4 Tf1 = 9e308.
        {"face node beyond the double range",
         with([](TInputData& d) { d.alfa1 = -10, d.Tn = 1e308, d.Tf1 = -1e308; }),
         "Floating point overflow", 0},
        {"N = -1", with([](TInputData& d) { d.N = -1; }), "Range check error", 0},
        {"N = -2", with([](TInputData& d) { d.N = -2; }), "Range check error", 0},
        {"N + 1 wraps around", with([](TInputData& d) { d.N = 2147483647; }), "Range check error",
         0},
        {"N + 1 = 2^28", with([](TInputData& d) { d.N = (1 << 28) - 1; }), "Range check error", 0},
        // A negative density gives a negative time step that never reaches t1.
        {"negative time step", with([](TInputData& d) { d.p = -2.5; }),
         "Time step does not advance the model time", 1},
        // p c so small that dt underflows to 0 while A stays non-zero.
        {"time step underflows to zero", with([](TInputData& d) { d.p = 1e-320, d.c = 1e-10; }),
         "Time step does not advance the model time", 1},
    };
    for (const FailureCase& c : cases) {
        const Outcome r = Calculate(c.in);
        EXPECT_EQ(r.error, c.message) << c.name;
        EXPECT_EQ(r.progress.size(), c.stepsBefore) << c.name;
        EXPECT_TRUE(r.T.empty()) << c.name;
    }
}

TEST(Solver, AGrowingFieldOverflowsInALaterStep) {
    // A negative conductivity makes the alternating mode grow by about 18 %
    // a step until a node no longer fits a double.
    const TInputData in{1, 0, 0, 10, 10, 10, 1, 1, -1, 1e6, 10};
    const Outcome r = Calculate(in);
    EXPECT_EQ(r.error, "Floating point overflow");
    EXPECT_GT(r.progress.size(), 1000u);
}

TEST(Solver, FlagsLeftByTheCallerDoNotFailTheCalculation) {
    std::feraiseexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID);
    std::vector<double> T = CalculateTemperatureField(kExample1, [](std::int32_t) {
        volatile double zero = 0;
        volatile double r = 1 / zero; // the window's own work may raise flags
        (void)r;
    });
    EXPECT_EQ(Printed(T), (std::vector<std::string>{"62.24", "31.52", "22.56", "31.52", "62.24"}));
}

TEST(Solver, AnExceptionFromTheCallbackEndsTheCalculation) {
    int calls = 0;
    EXPECT_THROW(CalculateTemperatureField(kExample2,
                                           [&](std::int32_t) {
                                               if (++calls == 5)
                                                   throw AppError("stop");
                                           }),
                 AppError);
    EXPECT_EQ(calls, 5);
}

TEST(Solver, PausesComeWithinLongStepsAndChangeNothing) {
    // A long step lets the caller in every so often (to let window events
    // through); whatever the pause does to the rounding settings and the
    // flags is undone, so the run gives the bits and progress of a run
    // without pauses, on one thread and on two.
    TInputData in = kExample2;
    in.N = 600000;
    in.t1 = 1e-8; // a few steps
    const Tuning oneThread = solver_harness::OneThread();
    const Tuning twoThreads = [] {
        Tuning t = solver_tuning::Production();
        t.minRunUpdates = 0;
        t.takeBack = false;
        return t;
    }();
    const Outcome expected = Calculate(in);
    ASSERT_EQ(expected.error, "");
    ASSERT_GE(expected.progress.size(), 2u);
    for (const auto* tuning : {&oneThread, &twoThreads}) {
        const char* name = tuning == &oneThread ? "one thread" : "two threads";
        int pauses = 0;
        solver_harness::Recording how;
        how.tuning = tuning;
        how.onPause = [&] {
            ++pauses;
            std::fesetround(pauses % 2 ? FE_UPWARD : FE_TOWARDZERO);
            std::feraiseexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID);
        };
        const Outcome r = solver_harness::Record(in, how);
        EXPECT_EQ(r.error, "") << name;
        EXPECT_EQ(std::fegetround(), FE_TONEAREST) << name;
        // At least one for each step's 600000 node updates (1.2 million a
        // round of two steps on two threads).
        EXPECT_GE(pauses, static_cast<int>(expected.progress.size())) << name;
        EXPECT_EQ(r.progress, expected.progress) << name;
        ASSERT_EQ(r.T.size(), expected.T.size()) << name;
        for (std::size_t i = 0; i < r.T.size(); ++i)
            ASSERT_EQ(Bits(r.T[i]), Bits(expected.T[i])) << name << " node " << i;
    }
}

TEST(Solver, APauseThatThrowsEndsTheRunAndGivesUpTheWorkersShare) {
    // One step of 2^23 nodes, the worker computing its half on its own: a
    // throw from the first pause within the step ends the run, and the
    // worker leaves its share unfinished rather than holding the throw up
    // for the rest of it. The kernels' counts tell how far the threads got.
    // The worker's half takes a millisecond or two, so a caller kept off its
    // core that long by the system reaches its pause too late: such a try
    // says nothing, and the run is tried again. A worker that ignored the
    // throw would finish its half on every try.
    if (!solver_avx512::Supported())
        GTEST_SKIP() << "the node updates are counted where the vector kernel can run";
    TInputData in = kExample2;
    in.N = 1 << 23;
    in.t1 = -1;
    long long fewest = std::numeric_limits<long long>::max();
    for (int attempt = 0; attempt < 5 && fewest >= in.N / 2; ++attempt) {
        Counters stats;
        Tuning tuning = solver_tuning::Production();
        tuning.minRunUpdates = 0;
        tuning.takeBack = false;
        // Every node computed: the plate's interior at rest would otherwise
        // keep its values without a step's worth of work.
        tuning.skipUnchanged = false;
        bool stepping = false;
        int steps = 0;
        RunObserver observer;
        observer.onStep = [&](const RunProgress&) { ++steps; };
        observer.onSnapshot = [&](const RunSnapshot&) { stepping = true; };
        observer.onPause = [&] {
            if (stepping)
                throw AppError("stopped");
        };
        EXPECT_THROW(solver_tuning::Calculate(in, tuning, observer, nullptr, &stats), AppError);
        EXPECT_EQ(steps, 0);
        const long long updates = stats.vectorLanes + stats.x87Lanes;
        EXPECT_GT(updates, 0);
        fewest = std::min(fewest, updates);
    }
    EXPECT_LT(fewest, in.N / 2);
}

TEST(Solver, LargePlatesGiveTheOneThreadResults) {
    // From the production threshold up, a long run shares the nodes with a
    // worker thread; what it returns, reports and throws must not change.
    const Tuning production = solver_tuning::Production();
    const Tuning oneThread = solver_harness::OneThread();
    auto oneThreadOutcome = [&](const TInputData& in) {
        return solver_harness::Record(in, oneThread);
    };
    auto plate = [&](std::int32_t n, double t1) {
        TInputData in = kExample2;
        in.N = n;
        in.t1 = t1;
        return in;
    };
    TInputData growing = plate(production.minNodes, 10); // face N grows until it overflows
    growing.alfa2 = -30;
    growing.Tn = 1e290;
    const struct {
        const char* name;
        TInputData in;
        bool faults;
    } cases[] = {
        {"at the threshold", plate(production.minNodes, 8), false},
        {"three times the threshold", plate(3 * production.minNodes + 1, 1), false},
        // Planned as long as the first; the fault comes rounds into it.
        {"a fault after many steps", growing, true},
    };
    for (const auto& c : cases) {
        const Outcome expected = oneThreadOutcome(c.in);
        if (c.faults) {
            EXPECT_NE(expected.error, "") << c.name;
            EXPECT_GT(expected.progress.size(), 2u * production.roundSteps) << c.name;
        } else {
            // Long enough for the worker to be started.
            ASSERT_GE(static_cast<long long>(expected.progress.size()) * (c.in.N + 1),
                      2 * production.minRunUpdates)
                << c.name;
        }
        const Outcome actual = Calculate(c.in);
        EXPECT_EQ(actual.error, expected.error) << c.name;
        EXPECT_EQ(actual.progress, expected.progress) << c.name;
        ASSERT_EQ(actual.T.size(), expected.T.size()) << c.name;
        for (std::size_t i = 0; i < actual.T.size(); ++i)
            ASSERT_EQ(Bits(actual.T[i]), Bits(expected.T[i])) << c.name << " node " << i;
    }
}

TEST(Solver, ARunKeepsTheKernelThatPays) {
    if (!solver_avx512::Supported())
        GTEST_SKIP() << "no AVX-512 F, DQ and VL on this processor";
    // cL = 0.2, A = 2, kI = 0.8 (L = 1, alfa = 3, p c = 2, dx = 1): a tenth
    // of the results lie exactly between two doubles, which the vector
    // kernel can never certify, and half of them once this narrow plate has
    // taken the fluid's temperature: the run goes over to the x87 kernel. The second worked
    // example's constants leave about two lanes in a hundred uncertain: the
    // run stays with the vector kernel. Either way the bits are the x87
    // kernel's.
    const TInputData shortFractions{20, 100, 100, 3, 3, 32, 2, 1, 1, 80000 * 0.2 - 0.1, 32};
    TInputData generic = kExample2;
    generic.N = 100;
    generic.t1 = 60;
    const Tuning production = solver_tuning::Production();
    for (int threads : {1, 2}) {
        Tuning tuning = production;
        tuning.minNodes = threads == 1 ? std::numeric_limits<std::int32_t>::max() : 1;
        tuning.minRunUpdates = 0;
        // Every node of every step, the settled ones too, goes through the
        // kernels: the shares counted are those of the whole field.
        tuning.skipUnchanged = false;
        auto run = [&](const TInputData& in, VectorPath path, Counters* stats) {
            Tuning t = tuning;
            t.vectorPath = path;
            return solver_tuning::Calculate(in, t, {}, nullptr, stats).T;
        };
        Counters fractions;
        Counters plain;
        const std::vector<double> a = run(shortFractions, VectorPath::automatic, &fractions);
        const std::vector<double> b = run(generic, VectorPath::automatic, &plain);
        const std::string where = std::to_string(threads) + " thread(s)";
        EXPECT_GE(fractions.toX87, 1) << where;
        EXPECT_GT(fractions.x87Lanes, fractions.vectorLanes) << where;
        EXPECT_EQ(plain.toX87, 0) << where;
        EXPECT_EQ(plain.x87Lanes, 0) << where;
        EXPECT_GT(plain.vectorLanes, 100000) << where;
        EXPECT_LT(plain.uncertainLanes * 25, plain.vectorLanes) << where;
        EXPECT_EQ(a, run(shortFractions, VectorPath::forcedOff, nullptr)) << where;
        EXPECT_EQ(b, run(generic, VectorPath::forcedOff, nullptr)) << where;
        // Forced on, the vector kernel keeps the short fractions too.
        Counters forced;
        EXPECT_EQ(a, run(shortFractions, VectorPath::forcedOn, &forced)) << where;
        EXPECT_EQ(forced.x87Lanes, 0) << where;
        EXPECT_GT(forced.uncertainLanes * 4, forced.vectorLanes) << where;
    }
}

TEST(Solver, ShortStretchesGoToTheX87KernelUnlessAVectorKernelIsForced) {
    // Left to choose, a kernel takes a step's inner nodes from its own
    // least count on, below which its latency makes it the slower; forced
    // on, from eight nodes. The bits are the x87 kernel's either way.
    using solver_internal::KernelSlot;
    const struct {
        solver_tuning::VectorKernel kernel;
        bool supported;
        std::int32_t least;
    } kernels[] = {
        {solver_tuning::VectorKernel::avx512, solver_avx512::Supported(),
         KernelSlot::kAvx512.minNodes},
        {solver_tuning::VectorKernel::avx2, solver_avx2::Supported(), KernelSlot::kAvx2.minNodes},
    };
    for (const auto& k : kernels) {
        if (!k.supported)
            continue;
        for (std::int32_t inner : {k.least - 1, k.least}) {
            TInputData in = kExample2;
            in.N = inner + 1;
            in.t1 = 200;
            auto run = [&](VectorPath path, Counters* stats) {
                Tuning t = solver_tuning::Production();
                t.minNodes = std::numeric_limits<std::int32_t>::max();
                t.skipUnchanged = false;
                t.vectorPath = path;
                t.vectorKernel = k.kernel;
                return solver_tuning::Calculate(in, t, {}, nullptr, stats).T;
            };
            Counters automatic;
            Counters forced;
            const std::vector<double> x87 = run(VectorPath::forcedOff, nullptr);
            EXPECT_EQ(run(VectorPath::automatic, &automatic), x87);
            EXPECT_EQ(run(VectorPath::forcedOn, &forced), x87);
            const std::string where =
                std::to_string(inner) + " inner nodes, least " + std::to_string(k.least);
            EXPECT_EQ(automatic.vectorLanes > 0, inner >= k.least) << where;
            EXPECT_GT(forced.vectorLanes, 0) << where;
        }
    }
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(Solver, LargestArrayIsAllocated) {
    // 2^28 - 1 nodes fit; H = 0 then ends the run at the first node update.
    TInputData in = kExample1;
    in.N = (1 << 28) - 2;
    in.H = 0;
    EXPECT_EQ(Calculate(in).error, "Invalid floating point operation");
}

TEST(Solver, StorageThatCannotBeHadIsOutOfMemory) {
    // In a child limited to 1 GiB of address space, 2^27 nodes cannot be had.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        rlimit limit{1u << 30, 1u << 30};
        setrlimit(RLIMIT_AS, &limit);
        TInputData in = kExample1;
        in.N = 1 << 27;
        const std::string error = Calculate(in).error;
        (void)!write(fds[1], error.data(), error.size());
        _exit(0);
    }
    close(fds[1]);
    char buffer[128] = {};
    (void)!read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_STREQ(buffer, "Out of memory");
}
#endif

} // namespace
