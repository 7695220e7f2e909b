// The snapshots a running calculation shows its observer: when they come,
// what they hold, and that watching changes nothing of the calculation.

#include "core/error.h"
#include "core/solver.h"
#include "core/solver/tuning.h"
#include "tests/core/solver_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Tn, Tf1, Tf2, alfa1, alfa2, H, p, c, Lyambda, t1, N
const TInputData kExample2{15, 300, -20, 45.5, 12, 20, 7.8, 0.46, 0.5, 30, 5};

TInputData Plate(std::int32_t n, double t1) {
    TInputData in = kExample2;
    in.N = n;
    in.t1 = t1;
    return in;
}

// What a run showed, in the order it happened: each progress call as its
// position, each snapshot as kSnapshot (its time and field kept
// apart).
struct Watched {
    std::vector<std::int32_t> events;
    std::vector<double> times;
    std::vector<std::vector<double>> fields;
    std::vector<double> T;
    std::string error;
};

constexpr std::int32_t kSnapshot = std::numeric_limits<std::int32_t>::min();

using solver_harness::SameBits;
using solver_tuning::Tuning;

Watched Watch(const TInputData& in, const Tuning* tuning = nullptr) {
    solver_harness::Recording how;
    how.tuning = tuning;
    how.snapshots = true;
    const solver_harness::Outcome o = solver_harness::Record(in, how);
    Watched w;
    std::size_t calls = 0;
    for (std::size_t i = 0; i < o.snapshotTimes.size(); ++i) {
        for (; calls < o.snapshotAfter[i]; ++calls)
            w.events.push_back(o.progress[calls]);
        w.events.push_back(kSnapshot);
        w.times.push_back(o.snapshotTimes[i]);
        const std::span<const double> field = o.Snapshot(i);
        w.fields.emplace_back(field.begin(), field.end());
    }
    for (; calls < o.progress.size(); ++calls)
        w.events.push_back(o.progress[calls]);
    w.T = o.T;
    w.error = o.error;
    return w;
}

std::vector<std::int32_t> Positions(const Watched& w) {
    std::vector<std::int32_t> out;
    for (std::int32_t e : w.events)
        if (e != kSnapshot)
            out.push_back(e);
    return out;
}

Tuning OneThread() {
    return solver_harness::OneThread();
}

Tuning TwoThreads(std::int32_t roundSteps) {
    return solver_harness::TwoThreads({roundSteps, 7, true});
}

TEST(Snapshots, OneThreadShowsEachNewPositionAndTheEnd) {
    for (const TInputData& in : {Plate(5, 30), Plate(40, 3), Plate(2, 0.01), Plate(1, 100)}) {
        const Watched w = Watch(in, nullptr);
        ASSERT_EQ(w.error, "");
        ASSERT_GE(w.events.size(), 3u);
        // The starting field at time 0 first.
        ASSERT_EQ(w.events[0], kSnapshot);
        EXPECT_EQ(w.times[0], 0.0);
        EXPECT_EQ(w.fields[0], std::vector<double>(in.N + 1, in.Tn));
        // Then a snapshot right after each progress call whose position
        // differs from the last snapshot's, and after the last call; no other.
        std::int32_t last = 0;
        for (std::size_t e = 1; e < w.events.size(); ++e) {
            if (w.events[e] == kSnapshot)
                continue;
            const bool isLast = e + 2 >= w.events.size();
            const bool expected = w.events[e] != last || isLast;
            const bool shown = e + 1 < w.events.size() && w.events[e + 1] == kSnapshot;
            ASSERT_EQ(shown, expected) << "event " << e << " position " << w.events[e];
            if (shown)
                last = w.events[e];
        }
        EXPECT_EQ(w.events.back(), kSnapshot);
        for (std::size_t i = 1; i < w.times.size(); ++i)
            EXPECT_LT(w.times[i - 1], w.times[i]);
        EXPECT_GT(w.times.back(), in.t1);
        EXPECT_TRUE(SameBits(w.fields.back(), w.T));
        // Watching changes nothing.
        std::vector<std::int32_t> unwatched;
        const std::vector<double> T =
            CalculateTemperatureField(in, [&](std::int32_t p) { unwatched.push_back(p); });
        EXPECT_EQ(Positions(w), unwatched);
        EXPECT_TRUE(SameBits(T, w.T));
    }
}

TEST(Snapshots, TwoThreadsShowRoundEndsOfTheOneThreadRun) {
    const Tuning one = OneThread();
    const struct {
        const char* name;
        TInputData in;
        std::int32_t roundSteps;
    } cases[] = {
        {"rounds of one step", Plate(30, 30), 1},
        {"rounds of seven steps", Plate(30, 30), 7},
        {"rounds longer than a percent", Plate(61, 2), 48},
        {"one round for the whole run", Plate(9, 4), 1000},
    };
    for (const auto& c : cases) {
        const Watched single = Watch(c.in, &one);
        const Tuning two = TwoThreads(c.roundSteps);
        const Watched shared = Watch(c.in, &two);
        ASSERT_EQ(shared.error, "") << c.name;
        EXPECT_EQ(Positions(shared), Positions(single)) << c.name;
        EXPECT_TRUE(SameBits(shared.T, single.T)) << c.name;
        EXPECT_TRUE(SameBits(shared.fields.back(), shared.T)) << c.name;
        EXPECT_GE(shared.fields.size(), 2u) << c.name;
        // Every field shown is the one-thread field of its time: a one-thread
        // run whose duration ends just short of that time stops there.
        for (std::size_t i = 1; i < shared.times.size(); ++i) {
            TInputData upTo = c.in;
            upTo.t1 = std::nextafter(shared.times[i], 0.0);
            const Watched there = Watch(upTo, &one);
            ASSERT_EQ(there.times.back(), shared.times[i]) << c.name;
            EXPECT_TRUE(SameBits(there.T, shared.fields[i])) << c.name << " snapshot " << i;
        }
        for (std::size_t i = 1; i < shared.times.size(); ++i)
            EXPECT_LT(shared.times[i - 1], shared.times[i]) << c.name;
        // A new position is shown at the latest at the end of its round.
        std::int32_t shownPosition = 0;
        std::int32_t position = 0;
        std::int32_t unshownCalls = 0;
        for (std::int32_t e : shared.events) {
            if (e == kSnapshot) {
                shownPosition = position;
                unshownCalls = 0;
                continue;
            }
            position = e;
            if (position != shownPosition || unshownCalls > 0)
                ++unshownCalls;
            EXPECT_LE(unshownCalls, c.roundSteps) << c.name;
        }
    }
}

TEST(Snapshots, ARequestComesRightAfterItsCallAndMovesNoOtherSnapshot) {
    // Requests from progress calls, as the plot asks for its frames: each is
    // answered right after the call (on two threads, at the end of the
    // round), marked as requested where the position has not moved on, and
    // the snapshots that come by themselves are those of a run without
    // requests.
    using solver_harness::Outcome;
    const TInputData in = Plate(30, 30);
    for (const Tuning& tuning : {OneThread(), TwoThreads(7)}) {
        const bool oneThread = tuning.minNodes > in.N;
        solver_harness::Recording plain;
        plain.tuning = &tuning;
        plain.snapshots = true;
        const Outcome without = solver_harness::Record(in, plain);
        RunControl control;
        std::vector<std::size_t> requests; // the calls that asked
        solver_harness::Recording asking = plain;
        asking.control = &control;
        std::size_t calls = 0;
        asking.alsoOnStep = [&](std::int32_t) {
            ++calls;
            if (calls % 3 == 1 && calls < 120) {
                control.RequestSnapshot();
                requests.push_back(calls);
            }
        };
        const Outcome with = solver_harness::Record(in, asking);
        const std::string name = oneThread ? "one thread" : "two threads";
        ASSERT_EQ(with.error, "") << name;
        EXPECT_EQ(with.progress, without.progress) << name;
        EXPECT_TRUE(SameBits(with.T, without.T)) << name;
        Outcome unrequested = with;
        unrequested.snapshotTimes.clear();
        unrequested.snapshotFields.clear();
        unrequested.snapshotRequested.clear();
        unrequested.snapshotAfter.clear();
        std::size_t requested = 0;
        for (std::size_t i = 0; i < with.snapshotTimes.size(); ++i) {
            if (i > 0) {
                EXPECT_LT(with.snapshotTimes[i - 1], with.snapshotTimes[i]) << name;
            }
            if (with.snapshotRequested[i]) {
                ++requested;
                // It stands at the position of the snapshot before it (0 for
                // the starting field's).
                ASSERT_GT(i, 0u);
                const auto positionOf = [&](std::size_t j) {
                    return with.snapshotAfter[j] == 0 ? 0
                                                      : with.progress[with.snapshotAfter[j] - 1];
                };
                EXPECT_EQ(positionOf(i), positionOf(i - 1)) << name;
                continue;
            }
            unrequested.snapshotTimes.push_back(with.snapshotTimes[i]);
            const std::span<const double> field = with.Snapshot(i);
            unrequested.snapshotFields.insert(unrequested.snapshotFields.end(), field.begin(),
                                              field.end());
            unrequested.snapshotRequested.push_back(false);
            unrequested.snapshotAfter.push_back(with.snapshotAfter[i]);
        }
        EXPECT_EQ(solver_harness::Difference(unrequested, without), "") << name;
        EXPECT_GE(requested, 5u) << name;
        if (oneThread) {
            // Every request is answered right after its call.
            for (std::size_t call : requests) {
                bool answered = false;
                for (std::size_t after : with.snapshotAfter)
                    answered = answered || after == call;
                EXPECT_TRUE(answered) << "request at call " << call;
            }
        }
    }
}

TEST(Snapshots, TheObserverCanEndTheRunAndItsFlagsAreNotFaults) {
    // An observer that throws ends the calculation with its exception.
    int shown = 0;
    RunObserver stopping;
    stopping.onSnapshot = [&](const RunSnapshot&) {
        if (++shown == 3)
            throw AppError("stop");
    };
    EXPECT_THROW(Calculate(Plate(5, 30), RunOptions{}, stopping), AppError);
    EXPECT_EQ(shown, 3);
    // One whose own arithmetic divides by zero leaves the result as it is.
    const std::vector<double> plain = CalculateTemperatureField(Plate(5, 30), [](std::int32_t) {});
    volatile long double zero = 0;
    RunObserver dividing;
    dividing.onSnapshot = [&](const RunSnapshot& snapshot) {
        volatile long double r = snapshot.T[0] / zero;
        (void)r;
    };
    const std::vector<double> watched = Calculate(Plate(5, 30), RunOptions{}, dividing).T;
    EXPECT_TRUE(SameBits(plain, watched));
}

TEST(Snapshots, AFailedRunShowsOnlyWhatItComputed) {
    // The grid cannot be had: nothing to show.
    TInputData tooLarge = Plate(5, 30);
    tooLarge.N = -1;
    Watched w = Watch(tooLarge);
    EXPECT_EQ(w.error, "Range check error");
    EXPECT_TRUE(w.times.empty());
    // A fault some steps in: the snapshots before it, none after.
    TInputData growing = Plate(5, 30);
    growing.alfa2 = -3000;
    growing.Tn = 1e300;
    w = Watch(growing);
    EXPECT_NE(w.error, "");
    ASSERT_FALSE(w.times.empty());
    EXPECT_LE(w.times.back(), growing.t1);
}

} // namespace
