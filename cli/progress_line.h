#pragma once

// The progress of a long calculation started from a terminal: the percentage,
// the elapsed and the remaining time on one line of standard error, redrawn
// in place (a carriage return before it) at most four times a second from
// half a second into the run, and cleared when the run ends. Nothing at all
// when standard error is not a terminal (a log file, a pipe).

#include <cstdint>
#include <functional>
#include <string>

#include <unistd.h>

class ProgressLine {
public:
    // Seconds since some fixed point; the steady clock unless a test gives one.
    using Clock = std::function<double()>;

    explicit ProgressLine(int fd = STDERR_FILENO, Clock clock = {});
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Whether the line is shown at all (fd is a terminal).
    bool active() const { return active_; }

    // After every step with the solver's progress position (percent of the
    // duration, not clamped). Costs a comparison unless the position moved.
    void Step(std::int32_t position);

    // Removes the line, if one is shown.
    void Clear();

private:
    void Draw(std::int32_t percent, double elapsed);
    void Put(const std::string& text) const;

    int fd_;
    bool active_;
    Clock clock_;
    double start_ = 0;
    double lastDraw_ = 0;
    bool drawn_ = false;
    std::int64_t lastPosition_;
    std::size_t width_ = 0;
};

// A duration as m:ss, or h:mm:ss from an hour on.
std::string ClockText(double seconds);
