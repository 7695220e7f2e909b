// The record of changed blocks: a step computes only the blocks of nodes
// whose neighbourhood changed in the last one. Whatever it skips, the run
// must give what computing every node gives, to the bit: the nodes, the
// progress values, the snapshots and the first fault's message, on one
// thread and two, whichever kernel computes the inner nodes, and after the
// rounding settings change. And it must skip: no block on a settled field,
// and on a large plate early in a run only the blocks the heat has reached.

#include "core/error.h"
#include "core/solver.h"
#include "core/solver/change_record.h"
#include "core/solver/tuning.h"
#include "core/time_step.h"
#include "tests/core/fp_settings.h"
#include "tests/core/solver_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using solver_harness::Counters;
using solver_harness::Lasting;
using solver_harness::Outcome;
using solver_harness::SameBits;
using solver_harness::Tuning;
using solver_harness::VectorPath;

// A run with its snapshots recorded.
Outcome Recorded(const TInputData& in, const Tuning& tuning,
                 const std::function<void(std::int32_t)>& alsoOnStep = nullptr,
                 Counters* counters = nullptr) {
    solver_harness::Recording how;
    how.tuning = &tuning;
    how.snapshots = true;
    how.alsoOnStep = alsoOnStep;
    how.counters = counters;
    return solver_harness::Record(in, how);
}

testing::AssertionResult SameOutcome(const Outcome& actual, const Outcome& expected) {
    const std::string difference = solver_harness::Difference(actual, expected);
    if (difference.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << difference;
}

// Tn, Tf1, Tf2, alfa1, alfa2, H, p, c, Lyambda, t1, N
const TInputData kExample2{15, 300, -20, 45.5, 12, 20, 7.8, 0.46, 0.5, 30, 5};
// The first worked example's constants with dx = 1 (H = N): the field stops
// changing at step 576 at N = 4.
TInputData Example1(std::int32_t n, long long steps) {
    return Lasting({20, 100, 100, 1, 1, static_cast<double>(n), 2.5, 1, 1, 0, n}, n, steps);
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// Random sheets of three kinds: narrow plates run long enough to settle
// (the field stops changing some 7 N^2 / 0.4 steps in); wide plates run a
// few hundred steps, so that most of the plate is never reached; and plates
// that fault after part of them has settled or was never reached: a face
// with a negative heat-transfer coefficient grows until it overflows, two
// infinite fluids spread inwards until inf - inf meets, a NaN plate.
class Sheets {
public:
    explicit Sheets(unsigned seed) : rng_(seed) {}

    TInputData Next() {
        TInputData in{Uniform(-50, 400),
                      Uniform(-50, 400),
                      Uniform(-50, 400),
                      Uniform(0, 100),
                      Uniform(0, 100),
                      Uniform(0.5, 50),
                      Uniform(0.5, 10),
                      Uniform(0.1, 2),
                      Uniform(0.05, 60),
                      0,
                      0};
        switch (Pick(6)) {
        case 0:
        case 1: { // narrow, to steady state and past it
            const std::int32_t n = 1 + Pick(16);
            return Lasting(in, n, 100 + Pick(20 * n * n + 400));
        }
        case 2: // the first example's short fractions, settling early
            return Example1(1 + Pick(8), 1 + Pick(3000));
        case 3: // wide, the heat near the faces only
            return Lasting(in, 100 + Pick(3000), 1 + Pick(300));
        case 4: { // face 0 or face N grows until it overflows, from tens of steps on
            const bool atN = Pick(2) == 0;
            (atN ? in.alfa2 : in.alfa1) = -Uniform(20, 100);
            in.Tn = std::ldexp(Uniform(1, 2), 1000 + Pick(23));
            return Lasting(in, 20 + Pick(400), 50 + Pick(4000));
        }
        default: { // infinities and NaNs in the fluid or the plate
            const double odd[] = {kInf, -kInf, std::numeric_limits<double>::quiet_NaN()};
            switch (Pick(3)) {
            case 0:
                in.Tf1 = odd[Pick(3)];
                break;
            case 1:
                in.Tf1 = kInf;
                in.Tf2 = -kInf;
                break;
            default:
                in.Tn = odd[Pick(3)];
            }
            return Lasting(in, 1 + Pick(200), 1 + Pick(600));
        }
        }
    }

private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    double Uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng_);
    }
    std::mt19937_64 rng_;
};

struct Mode {
    const char* name;
    std::int32_t threads;
    std::int32_t depth; // steps a round on two threads
    std::int32_t chunk; // nodes of a piece on two threads
    bool takeBack;
    VectorPath vector;
};

constexpr std::int32_t kWhole = std::numeric_limits<std::int32_t>::max();

// One thread with either kernel, and two threads meeting every step, every
// few steps and every 48, in whole shares or in pieces, with the caller
// taking back a late worker's share or not.
constexpr Mode kModes[] = {
    {"one thread", 1, 1, kWhole, false, VectorPath::automatic},
    {"one thread, x87", 1, 1, kWhole, false, VectorPath::forcedOff},
    {"one thread, vector forced on", 1, 1, kWhole, false, VectorPath::forcedOn},
    {"two threads, depth 1", 2, 1, kWhole, false, VectorPath::automatic},
    {"two threads, depth 7 in pieces of 5", 2, 7, 5, false, VectorPath::automatic},
    {"two threads, depth 48, taken back", 2, 48, 8192, true, VectorPath::automatic},
    {"two threads, depth 64 in pieces of 100, x87", 2, 64, 100, false, VectorPath::forcedOff},
};

Tuning MakeTuning(const Mode& m, bool skip) {
    Tuning t;
    t.minNodes = m.threads == 1 ? kWhole : 1;
    t.roundSteps = m.depth;
    t.chunkNodes = m.chunk;
    t.minRunUpdates = 0;
    t.takeBack = m.takeBack;
    t.vectorPath = m.vector;
    t.skipUnchanged = skip;
    return t;
}

TEST(ChangeRecord, SkippingChangesNothingOnRandomSheets) {
    Sheets sheets(20261217);
    std::map<std::string, int> outcomes;
    long long skipped = 0;
    for (int k = 0; k < 300; ++k) {
        const TInputData in = sheets.Next();
        const std::string where = "sheet " + std::to_string(k) + " N " + std::to_string(in.N) +
                                  " steps " + std::to_string(in.t1 / TimeStep(in));
        const Outcome oneThread = Recorded(in, MakeTuning(kModes[0], false));
        ++outcomes[oneThread.error];
        for (const Mode& mode : kModes) {
            // Two threads show the snapshots at the ends of their rounds of
            // steps: the same fields at other times than one thread.
            const Outcome expected =
                mode.threads == 1 ? oneThread : Recorded(in, MakeTuning(mode, false));
            Counters stats;
            const Tuning skip = MakeTuning(mode, true);
            ASSERT_TRUE(SameOutcome(Recorded(in, skip, nullptr, &stats), expected))
                << where << ", " << mode.name;
            if (mode.threads == 1 && mode.vector == VectorPath::automatic) {
                skipped +=
                    static_cast<long long>(expected.progress.size()) * ((in.N + 1 + 63) / 64) -
                    stats.computedBlocks;
            }
            ASSERT_TRUE(SameBits(expected.T, oneThread.T)) << where << ", " << mode.name;
            ASSERT_EQ(expected.error, oneThread.error) << where << ", " << mode.name;
        }
        // The production plan on two threads: rounds of few node updates on
        // the calling thread alone, the worker started for the first round
        // worth sharing.
        Tuning production = solver_tuning::Production();
        production.minNodes = 1;
        production.minRunUpdates = 0;
        const Outcome shared = Recorded(in, production);
        ASSERT_TRUE(SameBits(shared.T, oneThread.T)) << where << ", production";
        ASSERT_EQ(shared.progress, oneThread.progress) << where << ", production";
        ASSERT_EQ(shared.error, oneThread.error) << where << ", production";
    }
    for (const auto& [message, count] : outcomes)
        std::printf("%5d  %s\n", count, message.empty() ? "(result)" : message.c_str());
    std::printf("%lld block steps skipped on one thread\n", skipped);
    // Results and late faults both, and many blocks skipped.
    EXPECT_GT(outcomes[""], 150);
    EXPECT_GT(outcomes[std::string(messages::kOverflow)], 20);
    EXPECT_GT(outcomes[std::string(messages::kInvalidOperation)], 5);
    EXPECT_GT(skipped, 100000);
}

// Steps counted by a progress callback that also reads the work done so far
// (a unit for each step and each block computed): blocks[j] is what step
// j + 1 computed.
struct Counted {
    Outcome outcome;
    std::vector<long long> blocks;
};

Counted CountBlocks(const TInputData& in, Tuning tuning,
                    const std::function<void(std::int32_t)>& alsoOnStep = nullptr) {
    Counted c;
    long long last = 0;
    RunObserver observer;
    observer.onStep = [&](const RunProgress& p) {
        c.outcome.progress.push_back(p.position);
        c.blocks.push_back(p.work - last - 1);
        last = p.work;
        if (alsoOnStep)
            alsoOnStep(p.position);
    };
    observer.onSnapshot = [&](const RunSnapshot& snapshot) {
        Outcome& o = c.outcome;
        o.snapshotTimes.push_back(snapshot.time);
        o.snapshotFields.insert(o.snapshotFields.end(), snapshot.T.begin(), snapshot.T.end());
        o.snapshotRequested.push_back(snapshot.requested);
        o.snapshotAfter.push_back(o.progress.size());
    };
    try {
        c.outcome.T = solver_tuning::Calculate(in, tuning, observer).T;
    } catch (const AppError& e) {
        c.outcome.error = e.message();
    }
    return c;
}

TEST(ChangeRecord, ARoundingChangeAfterTheFieldSettledIsComputedAnew) {
    // The first example's plate at N = 4 settles at step 576; from call 1000
    // the progress callback rounds otherwise. The field moves again to what
    // the new settings give, as when every node is computed.
    const auto& settings = kX87RoundingSettings;
    constexpr int kChangeAt = 1000;
    const TInputData in = Example1(4, 3000);
    const Outcome unchanged = Recorded(in, MakeTuning(kModes[0], false));
    for (const auto& setting : settings) {
        const auto run = [&](const Mode& mode, bool skip) {
            FpEnvironmentGuard guard;
            int calls = 0;
            return CountBlocks(in, MakeTuning(mode, skip), [&](std::int32_t) {
                if (++calls == kChangeAt)
                    setting.set();
            });
        };
        EXPECT_FALSE(SameOutcome(run(kModes[0], false).outcome, unchanged))
            << setting.name << " changes nothing";
        for (const Mode& mode : kModes) {
            const std::string where = std::string(setting.name) + ", " + mode.name;
            const Counted expected = run(mode, false);
            const Counted skip = run(mode, true);
            EXPECT_TRUE(SameOutcome(skip.outcome, expected.outcome)) << where;
            if (mode.threads == 1) {
                // Settled before the change: nothing computed; right after
                // it, the whole plate.
                EXPECT_EQ(skip.blocks[kChangeAt - 1], 0) << where;
                EXPECT_EQ(skip.blocks[kChangeAt], 1) << where;
            }
        }
    }
}

TEST(ChangeRecord, NoBlockIsComputedOnASettledField) {
    // One thread, and two (whose rounds of steps count every step of a round
    // at its first progress call): once the field stops changing, the steps
    // compute nothing, however long the run goes on.
    for (const Mode& mode : {kModes[0], kModes[5]}) {
        for (std::int32_t n : {1, 4, 7}) {
            const TInputData in = Example1(n, 20000);
            const Counted c = CountBlocks(in, MakeTuning(mode, true));
            ASSERT_EQ(c.outcome.error, "");
            ASSERT_EQ(c.blocks.size(), 20000u);
            const auto settled = std::find_if(c.blocks.rbegin(), c.blocks.rend(),
                                              [](long long b) { return b != 0; });
            const auto steps = c.blocks.rend() - settled; // up to the last that computed
            EXPECT_GT(steps, 10) << mode.name << " N " << n;
            EXPECT_LT(steps, 2000) << mode.name << " N " << n;
            EXPECT_TRUE(SameOutcome(c.outcome, Recorded(in, MakeTuning(mode, false))))
                << mode.name << " N " << n;
        }
    }
}

TEST(ChangeRecord, AFaultOnASettledFieldIsNamedAsEver) {
    // A plate at its fluids' temperature settles within a few steps, and its
    // time step is so long that the model time overflows some 900 steps in,
    // before it passes t1: the settled steps, made a batch at a time, name
    // that step's fault, after the same progress calls, as when every node
    // is computed.
    TInputData in{20, 20, 20, 1, 1, 1, 1e154, 1e153, 1, std::numeric_limits<double>::max(), 4};
    for (const Mode& mode : {kModes[0], kModes[5]}) {
        const Counted c = CountBlocks(in, MakeTuning(mode, true));
        const Outcome expected = Recorded(in, MakeTuning(mode, false));
        EXPECT_EQ(expected.error, messages::kOverflow) << mode.name;
        EXPECT_GT(expected.progress.size(), 800u) << mode.name;
        EXPECT_TRUE(SameOutcome(c.outcome, expected)) << mode.name;
        ASSERT_GT(c.blocks.size(), 100u) << mode.name;
        EXPECT_EQ(c.blocks[c.blocks.size() - 50], 0) << mode.name << ": not settled";
    }
}

TEST(ChangeRecord, HeatFromOneFaceIsSharedBetweenTheThreads) {
    // The second example's plate with face 2 insulated, early in a run: the
    // heat has reached only nodes near face 1, all in the calling thread's
    // half of the plate. The threads still take about half of them each.
    const TInputData in = Lasting({15, 300, -20, 45.5, 0, 20, 7.8, 0.46, 0.5, 0, 0}, 10000, 3000);
    for (const Mode& mode : {kModes[4], kModes[5]}) {
        Counters stats;
        const Outcome shared = Recorded(in, MakeTuning(mode, true), nullptr, &stats);
        EXPECT_TRUE(SameOutcome(shared, Recorded(in, MakeTuning(mode, false)))) << mode.name;
        ASSERT_EQ(shared.T.size(), 10001u);
        EXPECT_EQ(shared.T[5000], in.Tn) << mode.name << ": the heat reached the middle";
        const long long total = stats.sharedUpdates[0] + stats.sharedUpdates[1];
        EXPECT_GT(total, 3000 * 64) << mode.name;
        EXPECT_GT(stats.sharedUpdates[1], total * 2 / 5) << mode.name;
        EXPECT_LT(stats.sharedUpdates[1], total * 3 / 5) << mode.name;
    }
}

TEST(ChangeRecord, EarlyOnALargePlateTheBlocksFollowTheHeatsReach) {
    // The plate is uniform at the start, and a uniform interior maps to
    // itself (so the first step need not compute it either): node d from a
    // face changes first in step d + 1, so step j
    // computes at most the blocks of 64 nodes within a block of the j - 1
    // nodes nearest each face. And the heat does move in: by step 2000 it changes nodes
    // hundreds of nodes deep.
    const std::int32_t n = 100000;
    const TInputData in = Lasting(kExample2, n, 2000);
    const Counted c = CountBlocks(in, MakeTuning(kModes[0], true));
    ASSERT_EQ(c.outcome.error, "");
    ASSERT_EQ(c.blocks.size(), 2000u);
    const long long plate = (n + 1 + 63) / 64;
    for (std::size_t j = 1; j <= c.blocks.size(); ++j) {
        const auto reach = static_cast<long long>(j);
        // (The blocks need not start at face N: one more there.)
        ASSERT_LE(c.blocks[j - 1], 2 * (reach / 64 + 3)) << "step " << j;
        ASSERT_GE(c.blocks[j - 1], 2) << "step " << j;
    }
    EXPECT_GE(c.blocks.back(), 2 * 4);
    // Two threads, in rounds of 48 steps: every node the same, and a small
    // part of the plate computed.
    const Counted two = CountBlocks(in, MakeTuning(kModes[5], true));
    EXPECT_TRUE(SameBits(two.outcome.T, c.outcome.T));
    EXPECT_EQ(two.outcome.progress, c.outcome.progress);
    long long total = 0;
    for (long long b : two.blocks)
        total += b;
    EXPECT_LT(total * 20, plate * 2000);
}

} // namespace

namespace {

// The record driven as the one-thread loop drives it, over a made-up field
// of eight blocks whose values change while their block is told to: which
// blocks each step computes, and when the record finds the field settled.
struct DrivenRecord {
    static constexpr std::int32_t kBlocks = 8;
    static constexpr std::int32_t kNodes = kBlocks * solver_internal::ChangeRecord::kBlockNodes;
    static constexpr std::uint16_t kControl = 0x037F;
    solver_internal::ChangeRecord record;
    std::vector<double> a = std::vector<double>(kNodes, 0.0);
    std::vector<double> b = std::vector<double>(kNodes, 0.0);
    int compareSteps = 0; // steps that were not dense

    DrivenRecord() { record.Start(kNodes, true); }

    // One step in which the blocks with changing[block] set change.
    void Step(const std::vector<bool>& changing) {
        record.BeginStep(kControl);
        if (record.Dense()) {
            record.CountEvery(1);
            for (std::int32_t i = 0; i < kNodes; ++i)
                b[i] = a[i] + changing[i / solver_internal::ChangeRecord::kBlockNodes];
        } else {
            ++compareSteps;
            record.ForEachActive(1, [&](std::int32_t from, std::int32_t to) {
                for (std::int32_t i = from; i < to; ++i)
                    b[i] = a[i] + changing[i / solver_internal::ChangeRecord::kBlockNodes];
                record.Record(0, a.data() + from, b.data() + from, from, to);
            });
            record.EndStep();
        }
        std::swap(a, b);
    }
    bool Settled() const { return record.Settled(kControl); }
};

} // namespace

TEST(ChangeRecord, BlocksThatStopChangingAreFoundWithinTheLongestWait) {
    using solver_internal::ChangeRecord;
    // After a long run in which every block changes, the compares thin out
    // to one in kLongestCompareWait steps, and the stop is found within as
    // many; right after a stop was found, the next is found within
    // kCompareEvery.
    for (int dense : {1, 7, 100, 5000}) {
        DrivenRecord r;
        const std::vector<bool> all(DrivenRecord::kBlocks, true);
        for (int step = 0; step < dense; ++step)
            r.Step(all);
        if (dense >= 1000) {
            EXPECT_LE(r.compareSteps, dense / ChangeRecord::kLongestCompareWait + 4)
                << "the compares of a dense run";
        }
        // The upper half stops; the lower half goes on.
        std::vector<bool> lower(DrivenRecord::kBlocks, false);
        std::fill(lower.begin(), lower.begin() + DrivenRecord::kBlocks / 2, true);
        int found = 0;
        for (long long computed = DrivenRecord::kBlocks; computed == DrivenRecord::kBlocks;) {
            const long long before = r.record.computedBlocks();
            r.Step(lower);
            computed = r.record.computedBlocks() - before;
            ++found;
            ASSERT_LE(found, ChangeRecord::kLongestCompareWait + 1) << "dense " << dense;
        }
        // The stopped blocks are computed no more but the one next to the
        // lower half.
        const long long before = r.record.computedBlocks();
        r.Step(lower);
        EXPECT_EQ(r.record.computedBlocks() - before, DrivenRecord::kBlocks / 2 + 1);
        // Then everything stops, and is found within kCompareEvery steps.
        const std::vector<bool> none(DrivenRecord::kBlocks, false);
        int settled = 0;
        while (!r.Settled()) {
            r.Step(none);
            ++settled;
            ASSERT_LE(settled, ChangeRecord::kCompareEvery + 1) << "dense " << dense;
        }
    }
}
