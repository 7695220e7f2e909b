// The snapshots a running calculation shows its observer: when they come,
// what they hold, and that watching changes nothing of the calculation.

#include "core/error.h"
#include "core/solver.h"
#include "core/solver_detail.h"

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

Watched Watch(const TInputData& in, const solver_detail::Tuning* tuning = nullptr) {
    Watched w;
    const StepCallback onStep = [&](std::int32_t p) { w.events.push_back(p); };
    const SnapshotObserver onSnapshot = [&](double time, std::span<const double> T) {
        w.events.push_back(kSnapshot);
        w.times.push_back(time);
        w.fields.emplace_back(T.begin(), T.end());
    };
    try {
        w.T = tuning != nullptr
                  ? solver_detail::CalculateTemperatureField(in, onStep, *tuning, onSnapshot)
                  : CalculateTemperatureField(in, onStep, onSnapshot);
    } catch (const AppError& e) {
        w.error = e.what();
    }
    return w;
}

std::vector<std::int32_t> Positions(const Watched& w) {
    std::vector<std::int32_t> out;
    for (std::int32_t e : w.events)
        if (e != kSnapshot)
            out.push_back(e);
    return out;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

solver_detail::Tuning OneThread() {
    solver_detail::Tuning t = solver_detail::ProductionTuning();
    t.minNodes = std::numeric_limits<std::int32_t>::max();
    return t;
}

solver_detail::Tuning TwoThreads(std::int32_t blockSteps) {
    solver_detail::Tuning t;
    t.minNodes = 0;
    t.blockSteps = blockSteps;
    t.chunkNodes = 7;
    t.minRunUpdates = 0;
    return t;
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

TEST(Snapshots, TwoThreadsShowBlockEndsOfTheOneThreadRun) {
    const solver_detail::Tuning one = OneThread();
    const struct {
        const char* name;
        TInputData in;
        std::int32_t blockSteps;
    } cases[] = {
        {"blocks of one step", Plate(30, 30), 1},
        {"blocks of seven steps", Plate(30, 30), 7},
        {"blocks longer than a percent", Plate(61, 2), 48},
        {"one block for the whole run", Plate(9, 4), 1000},
    };
    for (const auto& c : cases) {
        const Watched single = Watch(c.in, &one);
        const solver_detail::Tuning two = TwoThreads(c.blockSteps);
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
        // A new position is shown at the latest at the end of its block.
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
            EXPECT_LE(unshownCalls, c.blockSteps) << c.name;
        }
    }
}

TEST(Snapshots, TheObserverCanEndTheRunAndItsFlagsAreNotFaults) {
    // An observer that throws ends the calculation with its exception.
    int shown = 0;
    EXPECT_THROW(CalculateTemperatureField(
                     Plate(5, 30), [](std::int32_t) {},
                     [&](double, std::span<const double>) {
                         if (++shown == 3)
                             throw AppError("stop");
                     }),
                 AppError);
    EXPECT_EQ(shown, 3);
    // One whose own arithmetic divides by zero leaves the result as it is.
    const std::vector<double> plain = CalculateTemperatureField(Plate(5, 30), [](std::int32_t) {});
    volatile long double zero = 0;
    const std::vector<double> watched = CalculateTemperatureField(
        Plate(5, 30), [](std::int32_t) {},
        [&](double, std::span<const double> T) {
            volatile long double r = T[0] / zero;
            (void)r;
        });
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
