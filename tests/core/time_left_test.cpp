// The time-left estimate replayed on recorded progress: synthetic runs of a
// known piecewise rate (steady, slowed down, sped up, with a slow start, in
// long steps, jittery) and two recorded from the program's window, each
// checked against the time its run actually had left, and for how calmly
// the shown value moves.

#include "core/time_left.h"

#include "time_left_recorded.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace {

struct Record {
    double seconds;
    double done;
};

// A stretch of a run at a steady rate (share of the duration per second;
// 0 for a wait such as filling the arrays).
struct Stretch {
    double seconds;
    double rate;
};

// The records of a run made of `stretches` (the last one lasting until the
// end), taken every `every` seconds; progress comes in steps of `step` (0:
// continuously). The last record is the end of the run.
std::vector<Record> Play(const std::vector<Stretch>& stretches, double every, double step) {
    std::vector<Record> records;
    double done = 0;
    std::size_t piece = 0;
    double pieceEnd = stretches.front().seconds;
    for (long k = 0;; ++k) {
        const double t = k * every;
        if (k > 0) {
            // Integrate the rate over (t - every, t].
            double from = t - every;
            while (from < t) {
                const double until = piece + 1 < stretches.size() ? std::min(t, pieceEnd) : t;
                done += stretches[piece].rate * (until - from);
                from = until;
                if (from >= pieceEnd && piece + 1 < stretches.size()) {
                    ++piece;
                    pieceEnd += stretches[piece].seconds;
                }
            }
        }
        const double shown = step > 0 ? std::floor(done / step + 1e-9) * step : done;
        records.push_back({t, std::min(shown, 1.0)});
        if (shown >= 1)
            return records;
    }
}

struct Replay {
    // (seconds, shown time left) after each record.
    std::vector<std::pair<double, std::optional<double>>> shown;
    double end = 0;
};

Replay Replayed(const std::vector<Record>& records) {
    TimeLeftEstimate estimate;
    Replay replay;
    for (const Record& r : records) {
        estimate.Record(r.seconds, r.done);
        replay.shown.emplace_back(r.seconds, estimate.Left());
    }
    replay.end = records.back().seconds;
    return replay;
}

// The time a record's run had done a tenth.
double TenthAt(const std::vector<Record>& records) {
    for (const Record& r : records) {
        if (r.done >= 0.1)
            return r.seconds;
    }
    return records.back().seconds;
}

struct Case {
    const char* name;
    std::vector<Stretch> stretches;
    double every; // seconds between records
    double step;  // share of a step, 0 for continuous progress
    // Checked from a tenth of the run on, and not before this many seconds
    // (a rate that changes can only be followed once it has).
    double checkFrom;
    // Whether the shown value may climb from one second to the next (a run
    // that slows down must say so) or fall faster than the clock (one that
    // speeds up).
    bool mayClimb;
    bool mayPlunge;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// A run of 100 s whose rate halves and doubles by turns every 50 ms, as
// event passes and a busy machine make it.
std::vector<Stretch> Jittery() {
    std::vector<Stretch> stretches;
    for (int i = 0; i < 2000; ++i)
        stretches.push_back({0.05, i % 2 ? 0.005 : 0.015});
    return stretches;
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"steady 100 s, records every 5 ms", {{100, 0.01}}, 0.005, 0, 0, false, false},
        {"steady 100 s, records every second", {{100, 0.01}}, 1, 0, 0, false, false},
        {"steady 10 s: the tenth within the first second", {{10, 0.1}}, 0.005, 0, 0, false, false},
        {"steady 12 min, records every 40 ms", {{720, 1.0 / 720}}, 0.04, 0, 0, false, false},
        {"a second of filling the arrays first", {{1, 0}, {20, 0.05}}, 0.005, 0, 0, false, false},
        {"the first 3 s at half the rate", {{3, 0.005}, {100, 0.01}}, 0.005, 0, 0, false, false},
        // 50 steps of 2 s each: no progress between them.
        {"long steps of 2 s", {{100, 0.01}}, 0.02, 0.02, 0, false, false},
        {"steps in blocks of a fifth of a second", {{100, 0.01}}, 0.005, 0.002, 0, false, false},
        {"jittery", Jittery(), 0.005, 0, 0, false, false},
        {"slows down to half at 30 s", {{30, 0.01}, {200, 0.005}}, 0.005, 0, 30 + 6, true, false},
        {"speeds up to double at 20 s (a second thread)",
         {{20, 0.01}, {200, 0.02}},
         0.005,
         0,
         20 + 6,
         false,
         true},
        {"triples its speed at 60 s (the plate has settled)",
         {{60, 0.005}, {200, 0.015}},
         0.04,
         0,
         60 + 6,
         false,
         true},
    };
    return cases;
}

class TimeLeftOnRuns : public testing::TestWithParam<Case> {};

std::vector<Record> RecordsOf(const Case& c) {
    return Play(c.stretches, c.every, c.step);
}

// Within a fifth of the time actually left (and half a second, the display's
// rounding) from a tenth of the run on.
TEST_P(TimeLeftOnRuns, WithinAFifthOfTheTimeActuallyLeft) {
    const Case& c = GetParam();
    const std::vector<Record> records = RecordsOf(c);
    const Replay replay = Replayed(records);
    const double from = std::max(TenthAt(records), c.checkFrom);
    int checked = 0;
    for (const auto& [seconds, left] : replay.shown) {
        if (seconds < from || seconds >= replay.end)
            continue;
        const double actual = replay.end - seconds;
        ASSERT_TRUE(left.has_value()) << "no estimate at " << seconds << " s";
        ASSERT_NEAR(*left, actual, 0.2 * actual + 0.5) << "at " << seconds << " s";
        ++checked;
    }
    EXPECT_GT(checked, 5);
    ASSERT_TRUE(replay.shown.back().second.has_value());
    EXPECT_EQ(*replay.shown.back().second, 0) << "at the end";
}

// Read once a second, as the window shows it, the value falls by about a
// second a second: it never climbs unless the run slowed down, and never
// falls by more than three seconds at once unless it sped up.
TEST_P(TimeLeftOnRuns, CountsDownCalmly) {
    const Case& c = GetParam();
    const Replay replay = Replayed(RecordsOf(c));
    std::optional<double> before;
    double nextRead = 0;
    for (const auto& [seconds, left] : replay.shown) {
        if (seconds < nextRead || !left || seconds >= replay.end)
            continue;
        nextRead = std::floor(seconds) + 1;
        const double whole = std::ceil(*left); // as the window rounds it
        if (before && seconds >= TenthAt(RecordsOf(c))) {
            if (!c.mayClimb) {
                EXPECT_LE(whole, *before) << "climbs at " << seconds << " s";
            }
            if (!c.mayPlunge) {
                EXPECT_GE(whole, *before - 3) << "plunges at " << seconds << " s";
            }
        }
        before = whole;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TimeLeftOnRuns, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char ch : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// A run on a machine of steady speed whose work per share of the duration
// grows as share^k up to the share `until` and stays there (the heat has
// reached the whole plate), records every `every` seconds with the work
// done (in millionths of the whole duration's at the greatest work per
// share). The last record is the end of the run.
// A record of a run with its work (time_left_recorded.h).
using WorkRecord = RecordedWork;

// Replays `records` into an estimate given the work, whose most per share is
// `mostWork`, and into one without it. For every record from a tenth of the
// run on, before its end, calls check(seconds, left, actual): the estimate's
// time left and the time actually left.
struct WorkReplay {
    int checked = 0;
    double worstWithout = 0;        // the estimate without the work: its worst miss, relative
    std::optional<double> lastLeft; // the estimate's time left after the last record
};
template <class Check>
WorkReplay ReplayWithAndWithoutWork(std::span<const WorkRecord> records, double mostWork,
                                    Check check) {
    TimeLeftEstimate estimate;
    TimeLeftEstimate withoutWork;
    estimate.SetMostWorkPerShare(mostWork);
    const double end = records.back().seconds;
    WorkReplay replayed;
    for (const WorkRecord& r : records) {
        estimate.Record(r.seconds, r.done, r.work);
        withoutWork.Record(r.seconds, r.done);
        if (r.done < 0.1 || r.seconds >= end)
            continue;
        const double actual = end - r.seconds;
        if (!estimate.Left().has_value()) {
            ADD_FAILURE() << "no time left at " << r.seconds << " s";
            break;
        }
        check(r.seconds, *estimate.Left(), actual);
        replayed.worstWithout =
            std::max(replayed.worstWithout, std::abs(*withoutWork.Left() - actual) / actual);
        ++replayed.checked;
    }
    replayed.lastLeft = estimate.Left();
    return replayed;
}

struct GrowingWork {
    const char* name;
    double seconds; // the whole run
    double k;
    double until;
    double every;
};

void PrintTo(const GrowingWork& c, std::ostream* out) {
    *out << c.name;
}

std::vector<WorkRecord> PlayGrowingWork(const GrowingWork& c) {
    // The work up to share x: the integral of min(u, until)^k.
    const auto work = [&](double x) {
        const double capped = std::min(x, c.until);
        return std::pow(capped, c.k + 1) / (c.k + 1) + std::pow(c.until, c.k) * (x - capped);
    };
    const double whole = work(1);
    std::vector<WorkRecord> records;
    for (long i = 0;; ++i) {
        const double t = i * c.every;
        const double target = std::min(1.0, t / c.seconds) * whole;
        double lo = 0, hi = 1;
        for (int j = 0; j < 60; ++j)
            (work((lo + hi) / 2) < target ? lo : hi) = (lo + hi) / 2;
        const double done = t >= c.seconds ? 1 : lo;
        records.push_back({t, done, work(done) * 1e6});
        if (done >= 1)
            return records;
    }
}

const GrowingWork kGrowingWork[] = {
    // The nodes computed ~ sqrt(t) on a plate the heat has not crossed yet.
    {"heat spreading, 60 s", 60, 0.5, 1, 0.005},
    {"heat spreading, 20 min, records every 40 ms", 1200, 0.5, 1, 0.04},
    {"heat spreading until a third, then the whole plate", 60, 0.5, 1.0 / 3, 0.005},
    {"work per share growing with the share", 60, 1, 1, 0.005},
    {"steady work", 100, 0, 1, 0.005},
};

class TimeLeftOnGrowingWork : public testing::TestWithParam<GrowingWork> {};

// With the work handed over, within a fifth of the time actually left (and
// half a second) from a tenth of the run on, counting down calmly; the same
// records without the work miss by far more where the work grows.
TEST_P(TimeLeftOnGrowingWork, FollowsTheWorkStillToCome) {
    const GrowingWork& c = GetParam();
    const std::vector<WorkRecord> records = PlayGrowingWork(c);
    std::optional<double> before;
    double nextRead = 0;
    const WorkReplay replayed = ReplayWithAndWithoutWork(
        records, std::pow(c.until, c.k) * 1e6, [&](double seconds, double left, double actual) {
            ASSERT_NEAR(left, actual, 0.2 * actual + 0.5) << "at " << seconds << " s";
            if (seconds >= nextRead) {
                nextRead = std::floor(seconds) + 1;
                const double whole = std::ceil(left);
                if (before) {
                    EXPECT_LE(whole, *before) << "climbs at " << seconds << " s";
                    EXPECT_GE(whole, *before - 3) << "plunges at " << seconds << " s";
                }
                before = whole;
            }
        });
    EXPECT_GT(replayed.checked, 5);
    ASSERT_TRUE(replayed.lastLeft.has_value());
    EXPECT_EQ(*replayed.lastLeft, 0) << "at the end";
    const double worstWithout = replayed.worstWithout;
    if (c.k > 0) {
        EXPECT_GT(worstWithout, 0.3) << "the case does not need the work";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TimeLeftOnGrowingWork, testing::ValuesIn(kGrowingWork),
                         [](const testing::TestParamInfo<GrowingWork>& info) {
                             std::string name;
                             for (const char ch : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// The example of the header.
TEST(TimeLeft, HeaderExample) {
    TimeLeftEstimate estimate;
    estimate.Record(0, 0);
    estimate.Record(5, 0.05);
    estimate.Record(10, 0.1);
    ASSERT_TRUE(estimate.Left().has_value());
    EXPECT_NEAR(*estimate.Left(), 90, 1e-9);
}

// The first half second says nothing, nor does a run that has made no step
// yet; records back in time and NaN shares are ignored; a share beyond the
// duration (the last step passes t1) is the end.
TEST(TimeLeft, FirstSecondsAndOddRecords) {
    TimeLeftEstimate estimate;
    estimate.Record(0, 0);
    estimate.Record(0.3, 0.01);
    EXPECT_FALSE(estimate.Left().has_value()) << "within the first half second";
    TimeLeftEstimate waiting;
    waiting.Record(0, 0);
    waiting.Record(2, 0);
    EXPECT_FALSE(waiting.Left().has_value()) << "no step made";
    // From the first step on: 0.01 in 0.7 s.
    estimate.Record(1, 0.02);
    ASSERT_TRUE(estimate.Left().has_value());
    EXPECT_NEAR(*estimate.Left(), 68.6, 1e-9);
    estimate.Record(0.5, 0.9);        // back in time
    estimate.Record(1, std::nan("")); // no share
    EXPECT_NEAR(*estimate.Left(), 68.6, 1e-9);
    estimate.Record(2, 1.3);
    EXPECT_EQ(*estimate.Left(), 0);
}

// A run that stops making progress for longer than its rate allows (a
// step far slower than the others) is not shown as about to end: the
// estimate counts down to the expected end, then grows with the wait.
TEST(TimeLeft, AStallIsNotAnEnd) {
    TimeLeftEstimate estimate;
    for (int i = 0; i <= 100; ++i)
        estimate.Record(i * 0.1, i * 0.001); // 100 s runs, 10 s made
    ASSERT_NEAR(*estimate.Left(), 90, 1e-6);
    for (int i = 1; i <= 1500; ++i)
        estimate.Record(10 + i * 0.1, 0.1);
    // 150 s without progress: 90 s left would have been over long ago.
    EXPECT_GT(*estimate.Left(), 60);
}

// Replays a recorded run; calls check(seconds, shown, actual time left) for
// every record from a tenth of the run on, before its end.
template <std::size_t N, class Check>
void ReplayRecorded(const RecordedProgress (&records)[N], Check check) {
    TimeLeftEstimate estimate;
    const double end = records[N - 1].seconds;
    bool fromHere = false;
    for (const RecordedProgress& r : records) {
        estimate.Record(r.seconds, r.done);
        fromHere = fromHere || r.done >= 0.1;
        if (fromHere && r.seconds < end) {
            ASSERT_TRUE(estimate.Left().has_value()) << "at " << r.seconds << " s";
            check(r.seconds, *estimate.Left(), end - r.seconds);
        }
    }
}

// Read once a second, the shown value departs from its own countdown by at
// most a quarter of itself: it follows a changed rate over some seconds,
// not at once. On the loaded run, whose rate halved within seconds more
// than once, it departed by 23 % at most; the old estimate, the elapsed
// time scaled by the whole percents still to go, went 5:57, 16:31, 9:00,
// 13:54, 9:43 within 20 s.
template <std::size_t N> void ExpectCalm(const RecordedProgress (&records)[N]) {
    double lastSecond = -1;
    double before = 0;
    ReplayRecorded(records, [&](double seconds, double shown, double) {
        const double second = std::floor(seconds);
        if (second == lastSecond)
            return;
        if (lastSecond >= 0) {
            const double countedDown = before - (second - lastSecond);
            EXPECT_LE(std::abs(shown - countedDown), 0.25 * before + 0.5)
                << "from " << before << " s to " << shown << " s at " << seconds << " s";
        }
        lastSecond = second;
        before = shown;
    });
}

// The program's window at a higher priority than the other work on the
// machine: from a tenth of the run on, within a third of the time actually
// left. (Not a fifth: even so the two threads' share of the two cores
// wandered, the rate over 5 s stretches between 0.015 and 0.023 of the run
// a second; the estimate, which follows the rate of the last seconds, was
// at worst 26 % off, outside a fifth at 33 of 199 readings.)
TEST(TimeLeft, RecordedSteadyRun) {
    int checked = 0;
    ReplayRecorded(kRecordedSteadyRun, [&](double seconds, double shown, double actual) {
        EXPECT_LE(std::abs(shown - actual), actual / 3 + 0.5) << "at " << seconds << " s";
        ++checked;
    });
    EXPECT_GT(checked, 150);
    ExpectCalm(kRecordedSteadyRun);
}

// Under a load that swings the rate fivefold no estimate from the past can
// know the future; what it can do is follow the rate calmly.
TEST(TimeLeft, RecordedLoadedRun) {
    ExpectCalm(kRecordedLoadedRun);
}

// A run whose every share cost more than the last, the work handed over: from
// a tenth of the run on within a fifth of the time actually left (and half a
// second, the display's rounding), but for the seconds after the machine sped
// up by a fifth at 31 s (other work on it ended), where it stayed within 30 %
// (14 of 181 readings beyond a fifth, at worst 29 % high). Without the work
// the same records said under half the time left early on (71 % short).
TEST(TimeLeft, RecordedSpreadingRun) {
    int beyondAFifth = 0;
    const WorkReplay replayed =
        ReplayWithAndWithoutWork(kRecordedSpreadingRun, kRecordedSpreadingMostWork,
                                 [&](double seconds, double left, double actual) {
                                     const double off = std::abs(left - actual);
                                     EXPECT_LE(off, 0.3 * actual + 0.5) << "at " << seconds << " s";
                                     if (off > 0.2 * actual + 0.5) {
                                         ++beyondAFifth;
                                         EXPECT_TRUE(seconds > 31 && seconds < 36)
                                             << "at " << seconds << " s";
                                     }
                                 });
    EXPECT_GT(replayed.checked, 150);
    EXPECT_LE(beyondAFifth, replayed.checked / 10);
    EXPECT_GT(replayed.worstWithout, 0.5);
}

// A run that settles: the work per share falls seventeenfold within a
// fraction of a second, just before a tenth of the run, and the rest of the
// run is that much cheaper. From the reading after the first one past a
// tenth (0.4 s after the fall; the first is 80 % high) the estimate is
// within a fifth of the time actually left (and half a second); it showed
// 64 s for the 3.5 s left when it followed the rate alone, smoothed, and
// the rate alone still misses by more than half.
TEST(TimeLeft, RecordedSettlingRun) {
    std::optional<double> first;
    const WorkReplay replayed =
        ReplayWithAndWithoutWork(kRecordedSettlingRun, kRecordedSettlingMostWork,
                                 [&](double seconds, double left, double actual) {
                                     if (!first) {
                                         first = seconds;
                                         return;
                                     }
                                     EXPECT_NEAR(left, actual, 0.2 * actual + 0.5)
                                         << "at " << seconds << " s";
                                 });
    EXPECT_GT(replayed.checked, 10);
    EXPECT_GT(replayed.worstWithout, 0.5);
    ASSERT_TRUE(replayed.lastLeft.has_value());
    EXPECT_EQ(*replayed.lastLeft, 0) << "at the end";
}

// The run the window's time left was reported twice too long on (t1 = 2870,
// N = 4000: "осталось 7 мин 22 с" at a tenth of the run with 235 s left),
// recorded again: today every node is computed from 0.5 % of the run on and
// two threads share them from its start, so nothing in it speeds up but
// what the machine's other work allows. The work handed over changes
// nothing from a tenth on (the rest costs what the present does, up to
// 0.1 %), and the estimate follows the rate the load left it: within a fifth
// of the time actually left (and half a second) at 740 of 1003 readings, at
// worst 107 % high where the load had just halved the rate for some seconds
// (no estimate from the past can know how long that lasts).
TEST(TimeLeft, RecordedTwoThreadRun) {
    TimeLeftEstimate withWork;
    TimeLeftEstimate withoutWork;
    withWork.SetMostWorkPerShare(kRecordedTwoThreadMostWork);
    const double end = std::end(kRecordedTwoThreadRun)[-1].seconds;
    int checked = 0;
    int withinAFifth = 0;
    double worstApart = 0;
    for (const RecordedWork& r : kRecordedTwoThreadRun) {
        withWork.Record(r.seconds, r.done, r.work);
        withoutWork.Record(r.seconds, r.done);
        if (r.done < 0.1 || r.seconds >= end)
            continue;
        ASSERT_TRUE(withWork.Left().has_value()) << "at " << r.seconds << " s";
        const double actual = end - r.seconds;
        worstApart = std::max(worstApart, std::abs(*withWork.Left() - *withoutWork.Left()) /
                                              *withoutWork.Left());
        withinAFifth += std::abs(*withWork.Left() - actual) <= 0.2 * actual + 0.5;
        ++checked;
    }
    EXPECT_GT(checked, 900);
    EXPECT_LT(worstApart, 0.001);
    EXPECT_GE(withinAFifth, checked * 7 / 10) << withinAFifth << " of " << checked;
    EXPECT_EQ(*withWork.Left(), 0) << "at the end";
}

} // namespace
