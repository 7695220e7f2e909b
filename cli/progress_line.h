#pragma once

// The progress of a long calculation started from a terminal: the percentage,
// the elapsed and the remaining time on one line of standard error, redrawn
// in place (a carriage return before it) at most four times a second from
// half a second into the run, and cleared when the run ends. Nothing at all
// when standard error is not a terminal (a log file, a pipe).
//
// The remaining time is the window's estimate (core/run_time_left.h): the
// share of the duration done is the steps made times the share one step
// advances, dt / t1, the rate is measured over the last few seconds, and the
// work the solver reports after each step tells how the rest of the run grows.

#include "core/run_time_left.h"
#include "core/solver.h"

#include <cstdint>
#include <functional>
#include <string>

#include <unistd.h>

class ProgressLine {
public:
    // Seconds since some fixed point; the steady clock unless a test gives one.
    using Clock = std::function<double()>;

    // stepShare: the share of the duration one step advances (StepShare of
    // the inputs); 0 when unknown, and the whole percent of the position
    // stands in for the share done.
    explicit ProgressLine(int fd = STDERR_FILENO, Clock clock = {}, double stepShare = 0);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Whether the line is shown at all (fd is a terminal).
    bool active() const { return active_; }

    // After every step, with where the run is (its position: percent of the
    // duration, not clamped). Costs a few stores; the clock is read every
    // so many steps, about a hundred times a second.
    void Step(const RunProgress& progress);

    // Removes the line, if one is shown.
    void Clear();

private:
    void Look();
    void Draw(std::int32_t percent, double elapsed);
    void Put(const std::string& text) const;

    int fd_;
    bool active_;
    Clock clock_;
    double start_ = 0;
    double lastDraw_ = 0;
    bool drawn_ = false;
    RunProgress last_; // what the last step told
    // Steps until the clock is read next, and between two reads: doubled
    // while reads come less than 5 ms apart, halved beyond 20 ms.
    std::int64_t countdown_ = 1;
    std::int64_t stride_ = 1;
    double lastLook_ = 0;
    bool looked_ = false;
    RunTimeLeft timeLeft_;
    std::size_t width_ = 0;
};

// A duration rounded to whole seconds as m:ss, or h:mm:ss from an hour on;
// from a day on "3 d 4 h", from a year "12 years", and past a thousand
// years "more than 1000 years".
std::string ClockText(double seconds);
