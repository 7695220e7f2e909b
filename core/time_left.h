#pragma once

// How long a running calculation still needs, from the progress it has made:
// the caller records (seconds since the start of the run, share of the model
// duration done) now and then, every few milliseconds or every few seconds,
// and asks for the time left. No clock inside: the same sequence of records
// gives the same answers, which is what the tests replay.
//
// The rate is measured over the last few seconds of progress, not over the
// whole run, so a run that speeds up (a second thread, a plate that has
// settled) or slows down (a busy machine) is followed within a few seconds;
// it is measured from the first step on, so the time before it (filling the
// arrays) does not count. Progress that comes in steps (a plate of millions
// of nodes) is measured between the moments each share was reached, and
// the time since the last one counts down. The share
// done comes from the model time (steps times the time step), which moves
// with every step, not from the whole-percent position, which holds still
// for a hundredth of the run and then jumps. The value shown counts down by
// itself between records and is drawn towards the measured one with a time
// constant of some seconds, so that it neither jumps with every record nor
// climbs and falls back while the rate wavers.
//
// The rate says how fast the machine goes; how much work the rest of the
// run holds is another matter. Where the caller also gives the work done so
// far (RunProgress::work: the nodes the solver computed), the work per share
// of the duration is followed as it grows: early on a large plate only the
// nodes the heat has reached are computed, some sqrt(t) of them, so each
// share costs more than the last, and the rest of such a run takes up to
// twice what its present rate says. That growth is a property of the plate,
// free of the machine's noise: it is measured as the power k of the share
// (work per share ~ share^k) from the work done over the last half of the
// shares and the quarter before, and the rest is counted with it, up to
// the most work a share can take (SetMostWorkPerShare: every node computed
// in every step), where the heat has reached the whole plate. Work per
// share that falls (blocks of the plate settling, a field that has reached
// its steady state) is no power of the share: where the last shares took
// less work than the window's by a fifth or more, the rest is counted at
// the last shares' work, and where they took under half, the value shown
// jumps there at once, since a second's work costs what it did before.
//
// Example, a steady run of 100 s: Record(0, 0); Record(5, 0.05);
// Record(10, 0.1) -> Left() == 90.

#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

class TimeLeftEstimate {
public:
    struct Tuning {
        // Seconds of recent progress over which the rate is measured.
        double window = 3;
        // Time constant (seconds) with which the shown value follows the
        // measured one; at most a quarter of the time the run has taken.
        double settle = 2;
        // The shortest time between two kept points of progress; closer ones
        // move only the newest.
        double spacing = 0.05;
        // Seconds of progress needed before there is any estimate.
        double first = 0.5;
    };

    TimeLeftEstimate();
    explicit TimeLeftEstimate(const Tuning& tuning);

    // `seconds` since the start of the run, `done` the share of the model
    // duration reached (clamped to 0..1), and, when known, `work`: the work
    // done so far (RunProgress::work; NaN when unknown), which only grows. Records
    // earlier than the last one are ignored.
    void Record(double seconds, double done, double work = NAN);

    // The most work (in Record's units) one whole duration can take, when
    // known: the growth of the work per share stops there.
    void SetMostWorkPerShare(double work) { mostWork_ = work; }

    // Seconds still needed as of the last record, or nothing before the
    // first measurement (less than `first` seconds of records, or no
    // progress at all yet). Zero once the whole duration is done.
    std::optional<double> Left() const { return shown_; }

private:
    // Kept points of the work grow by this factor of the share.
    static constexpr double kWorkSpacing = 1.02;
    // The power is taken within these bounds: a run whose work per share
    // falls (a settling field) is followed by its rate anyway.
    static constexpr double kLeastPower = -0.5;
    static constexpr double kGreatestPower = 1;

    struct Reached {
        double seconds; // when `done` was first recorded
        double done;
    };

    // The share (relative to the share done) over which the present work
    // per share is measured.
    static constexpr double kRecentShare = 0.01;

    // The time left measured at `seconds`, or nothing.
    std::optional<double> Measured(double seconds) const;
    // The work per share over the last kRecentShare of the shares done, or
    // nothing when the kept points do not reach that far back.
    std::optional<double> RecentWorkPerShare() const;
    // The present work per share over that of the shares from `then` to
    // `from` where it has fallen by a fifth or more, else 1 (also where
    // either is not known).
    double Fallen(double then, double from) const;
    // Whether the work per share has fallen under half of the window's.
    bool WorkFell() const;
    // The work done when `done` was reached, from the kept points, or
    // nothing when that is before the first of them.
    std::optional<double> WorkAt(double done) const;
    // The power k of the share that the work per share follows at `done`
    // (0 when the work is not known).
    double WorkPower(double done) const;
    // How much more the rest of the run, from `from` on, takes per share
    // than the shares from `then` to `from` did (1 when the work is not
    // known).
    double Growth(double then, double from) const;

    Tuning tuning_;
    // The points where the share done grew, over the last `window` seconds
    // of progress and the newest one before them; `done` strictly increases.
    std::deque<Reached> reached_;
    double last_ = -HUGE_VAL; // the newest record's time
    // (share done, work done) over the whole run, a point for each 2 % by
    // which the share grew, and the newest record's.
    struct Work {
        double done;
        double work;
    };
    std::vector<Work> work_;
    Work lastWork_{0, 0};
    double mostWork_ = HUGE_VAL;
    std::optional<double> shown_;
};

// The most work (RunProgress::work) a whole duration can take, from the
// most a step can take (RunProgress::mostWorkPerStep) and the share of the
// duration one step advances (StepShare).
inline double MostWorkPerShare(long long mostWorkPerStep, double stepShare) {
    return static_cast<double>(mostWorkPerStep) / stepShare;
}
