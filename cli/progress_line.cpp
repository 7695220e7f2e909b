/*
 * Shows a run's percentage and times on a terminal at little cost to the steps. Step stores the
 * latest state and counts down; when the count runs out, Look reads the clock, retunes the count,
 * feeds the estimate of the time left and, if a redraw is due, calls Draw. What is on the screen
 * is remembered in drawn_ and width_, by which the next Draw or Clear covers it. Off a terminal
 * Step returns at once and nothing is drawn.
 */
#include "cli/progress_line.h"

#include "cli/standard_output.h"
#include "core/duration.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

constexpr double kFirstDrawAfter = 0.5; // seconds: a short run shows nothing
constexpr double kRedrawEvery = 0.25;
constexpr double kReadAtLeast = 0.005; // seconds between two reads of the clock
constexpr double kReadAtMost = 0.02;

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Rounding comes before the choice of unit, so 3599.6 becomes 3600 and reads "1:00:00" rather than
// "59:60".
std::string ClockText(double seconds) {
    using Unit = DurationReading::Unit;
    const double rounded = std::round(seconds);
    const DurationReading d = ReadDuration(rounded);
    char text[48];
    switch (d.unit) {
    case Unit::seconds:
    case Unit::minutes:
    case Unit::hours: {
        // Within a day: a clock.
        const auto whole = rounded > 0 ? static_cast<long long>(rounded) : 0;
        // 3725 gives 1:02:05: 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5.
        if (whole < 3600)
            std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
        else
            std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                          whole % 60);
        break;
    }
    case Unit::days:
        std::snprintf(text, sizeof text, "%lld d %lld h", d.count, d.rest);
        break;
    case Unit::years:
        std::snprintf(text, sizeof text, "%lld year%s", d.count, d.count == 1 ? "" : "s");
        break;
    case Unit::beyond:
        std::snprintf(text, sizeof text, "more than %lld years", d.count);
        break;
    }
    return text;
}

// Elapsed time counts from here, not from the first step, so construct this just before the run.
ProgressLine::ProgressLine(int fd, Clock clock, double stepShare)
    : fd_(fd), active_(::isatty(fd) == 1), clock_(clock ? std::move(clock) : SteadySeconds),
      timeLeft_(stepShare) {
    if (active_) {
        start_ = clock_();
    }
}

ProgressLine::~ProgressLine() {
    Clear();
}

void ProgressLine::Step(const RunProgress& progress) {
    if (!active_) {
        return;
    }
    last_ = progress;
    if (--countdown_ > 0) {
        return;
    }
    Look();
}

void ProgressLine::Look() {
    const double now = clock_();
    // Some hundred reads a second whatever a step costs: a read costs as
    // much as the smallest plate's step.
    if (looked_ && now - lastLook_ < kReadAtLeast) {
        // With steps of 1 us, 4096 steps take 4.1 ms and the stride doubles to 8192, whose 8.2 ms
        // lies between the limits and stays. The cap keeps the doubling from overflowing.
        stride_ = std::min<std::int64_t>(stride_ * 2, std::int64_t{1} << 30);
    } else if (now - lastLook_ > kReadAtMost && stride_ > 1) {
        stride_ /= 2;
    }
    countdown_ = stride_;
    lastLook_ = now;
    looked_ = true;
    const double elapsed = now - start_;
    // Recorded at every look, drawn or not, so the estimate already has samples when the line
    // first appears.
    timeLeft_.Record(elapsed, last_);
    if (elapsed < kFirstDrawAfter || (drawn_ && now - lastDraw_ < kRedrawEvery)) {
        return;
    }
    lastDraw_ = now;
    drawn_ = true;
    Draw(std::clamp<std::int32_t>(last_.position, 0, 100), elapsed);
}

void ProgressLine::Draw(std::int32_t percent, double elapsed) {
    std::string line = (percent < 10    ? "  "
                        : percent < 100 ? " "
                                        : "") +
                       std::to_string(percent) + "%  elapsed " + ClockText(elapsed) +
                       "  remaining ";
    const std::optional<double> left = timeLeft_.Left();
    line += left ? ClockText(*left) : "?";
    // Taken before the padding: after a line of 40, one of 37 gets three blanks and width_ becomes
    // 37.
    const std::size_t width = line.size();
    // Blanks over the end of a longer line drawn before.
    line.append(width_ > width ? width_ - width : 0, ' ');
    width_ = width;
    Put("\r" + line);
}

// The second carriage return leaves the cursor at the line's start for whatever is printed next. A
// repeated call does nothing.
void ProgressLine::Clear() {
    if (!drawn_) {
        return;
    }
    drawn_ = false;
    Put("\r" + std::string(width_, ' ') + "\r");
    width_ = 0;
}

void ProgressLine::Put(const std::string& text) const {
    // Best effort: the progress must never stop the run.
    WriteAsFarAsItGoes(fd_, text);
}
