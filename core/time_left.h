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
// Example, a steady run of 100 s: Record(0, 0); Record(5, 0.05);
// Record(10, 0.1) -> Left() == 90.

#include <cmath>
#include <deque>
#include <optional>

class TimeLeftEstimate {
public:
    struct Tuning {
        // Seconds of recent progress over which the rate is measured.
        double window = 3;
        // Time constant (seconds) with which the shown value follows the
        // measured one.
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
    // duration reached (clamped to 0..1). Records earlier than the last one
    // are ignored.
    void Record(double seconds, double done);

    // Seconds still needed as of the last record, or nothing before the
    // first measurement (less than `first` seconds of records, or no
    // progress at all yet). Zero once the whole duration is done.
    std::optional<double> Left() const { return shown_; }

private:
    struct Reached {
        double seconds; // when `done` was first recorded
        double done;
    };

    // The time left measured at `seconds`, or nothing.
    std::optional<double> Measured(double seconds) const;

    Tuning tuning_;
    // The points where the share done grew, over the last `window` seconds
    // of progress and the newest one before them; `done` strictly increases.
    std::deque<Reached> reached_;
    double last_ = -HUGE_VAL; // the newest record's time
    std::optional<double> shown_;
};
