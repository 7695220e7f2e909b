#include "core/time_left.h"

#include <algorithm>

TimeLeftEstimate::TimeLeftEstimate() : TimeLeftEstimate(Tuning{}) {}

TimeLeftEstimate::TimeLeftEstimate(const Tuning& tuning) : tuning_(tuning) {}

void TimeLeftEstimate::Record(double seconds, double done, double work) {
    if (!std::isfinite(seconds) || std::isnan(done) || seconds < last_)
        return;
    const double since = shown_ ? seconds - last_ : 0;
    last_ = seconds;
    done = std::clamp(done, 0.0, 1.0);
    if (std::isfinite(work) && done > 0 && done > lastWork_.done) {
        lastWork_ = {done, std::max(work, lastWork_.work)};
        if (work_.empty() || done >= work_.back().done * kWorkSpacing)
            work_.push_back(lastWork_);
    }
    // The rate is measured from the first step on: the time before it
    // (filling the arrays, a first slow step) says little about the rest.
    if (done > 0 && (reached_.empty() || done > reached_.back().done)) {
        // Points closer together than the spacing keep only the newest:
        // the rate needs the ends of the window, not every point between.
        if (reached_.size() >= 2 &&
            seconds - reached_[reached_.size() - 2].seconds < tuning_.spacing)
            reached_.back() = {seconds, done};
        else
            reached_.push_back({seconds, done});
        while (reached_.size() >= 2 &&
               reached_[1].seconds <= reached_.back().seconds - tuning_.window)
            reached_.pop_front();
    }

    const std::optional<double> measured = Measured(seconds);
    if (!measured) {
        // Nothing measured yet: any earlier estimate counts down.
        if (shown_)
            shown_ = std::max(0.0, *shown_ - since);
        return;
    }
    // Where the work per share has fallen to under half of what the window
    // measured (the field has settled over much of the plate), the rest of
    // the run is that much cheaper, which is no wavering of the rate: the
    // measured value is shown at once.
    if (!shown_ || *measured == 0 || WorkFell()) {
        shown_ = *measured;
        return;
    }
    // The shown value counts down with the clock and moves towards the
    // measured one by the share of the time constant that has passed. The
    // constant is at most a quarter of the time the run has taken, so that
    // a run of a few seconds is not shown what its first half second said.
    const double countedDown = std::max(0.0, *shown_ - since);
    const double settle = std::min(tuning_.settle, std::max(seconds, 0.0) / 4);
    const double pull = settle > 0 ? 1 - std::exp(-since / settle) : 1;
    shown_ = countedDown + (*measured - countedDown) * pull;
}

std::optional<double> TimeLeftEstimate::RecentWorkPerShare() const {
    // From the newest kept point at least kRecentShare (relative) before
    // the newest record.
    for (auto p = work_.rbegin(); p != work_.rend(); ++p) {
        if (p->done * (1 + kRecentShare) <= lastWork_.done) {
            if (!(lastWork_.work > p->work))
                return std::nullopt;
            return (lastWork_.work - p->work) / (lastWork_.done - p->done);
        }
    }
    return std::nullopt;
}

double TimeLeftEstimate::Fallen(double then, double from) const {
    const std::optional<double> start = WorkAt(then);
    const std::optional<double> end = WorkAt(from);
    const std::optional<double> recent = RecentWorkPerShare();
    if (!start || !end || !recent || !(*end > *start) || !(from > then))
        return 1;
    const double window = (*end - *start) / (from - then);
    // A fall of less than a fifth is the kept points' interpolation or
    // the work's granularity, not a change of the plate.
    return *recent < 0.8 * window ? *recent / window : 1;
}

bool TimeLeftEstimate::WorkFell() const {
    if (reached_.size() < 2)
        return false;
    return Fallen(reached_.front().done, reached_.back().done) < 0.5;
}

std::optional<double> TimeLeftEstimate::Measured(double seconds) const {
    if (reached_.empty())
        return std::nullopt;
    const Reached& now = reached_.back();
    if (now.done >= 1)
        return 0.0;
    const Reached& then = reached_.front();
    if (seconds < tuning_.first || !(now.seconds > then.seconds))
        return std::nullopt;
    const double gained = now.done - then.done;
    const double rate = gained / (now.seconds - then.seconds);
    const double growth = Growth(then.done, now.done);
    // Progress comes in steps; a long step (millions of nodes) makes none
    // for a while. The end is due the time the rest needs after the last
    // point reached ...
    const double left = (1 - now.done) / rate * growth - (seconds - now.seconds);
    if (left > 0)
        return left;
    // ... unless the run has made nothing for longer than that: then the
    // rate includes the wait.
    return (1 - now.done) / (gained / (seconds - then.seconds));
}

std::optional<double> TimeLeftEstimate::WorkAt(double done) const {
    if (done >= lastWork_.done)
        return lastWork_.work;
    const auto after = std::upper_bound(work_.begin(), work_.end(), done,
                                        [](double d, const Work& w) { return d < w.done; });
    if (after == work_.begin())
        return std::nullopt;
    const Work& a = *(after - 1);
    const Work& b = after == work_.end() ? lastWork_ : *after;
    if (!(b.done > a.done))
        return a.work;
    return a.work + (b.work - a.work) * (done - a.done) / (b.done - a.done);
}

double TimeLeftEstimate::WorkPower(double done) const {
    // The work over the last half of the shares done against that over the
    // quarter before: 2^(k + 1) times as much for work per share ~ x^k.
    const std::optional<double> half = WorkAt(done / 2);
    const std::optional<double> quarter = WorkAt(done / 4);
    if (!half || !quarter || work_.empty())
        return 0;
    const double recent = lastWork_.work - *half;
    const double before = *half - *quarter;
    if (!(recent > 0) || !(before > 0))
        return 0;
    return std::clamp(std::log2(recent / before) - 1, kLeastPower, kGreatestPower);
}

double TimeLeftEstimate::Growth(double then, double from) const {
    // Work per share that has fallen lately (blocks of the plate settling)
    // is taken to stay where it is now for the rest of the run.
    const double fallen = Fallen(then, from);
    if (fallen < 1)
        return fallen;
    const double k = WorkPower(from);
    const std::optional<double> start = WorkAt(then);
    const std::optional<double> end = WorkAt(from);
    if (k == 0 && !(mostWork_ < HUGE_VAL))
        return 1;
    if (!start || !end || !(*end > *start) || !(from > then) || !(from < 1))
        return 1;
    // The work per share at the window's middle, growing as (x / middle)^k
    // from there up to the most a share can take.
    const double middle = (then + from) / 2;
    const double now = (*end - *start) / (from - then);
    const double most = std::max(mostWork_, now);
    // Where the growth reaches the most: beyond 1 when it never does.
    const double capped = k > 0 ? middle * std::pow(most / now, 1 / k) : HUGE_VAL;
    const auto grown = [&](double a, double b) { // integral of (x / middle)^k over (a, b)
        return (std::pow(b, k + 1) - std::pow(a, k + 1)) / (k + 1) / std::pow(middle, k);
    };
    const double split = std::clamp(capped, from, 1.0);
    const double rest = now * grown(from, split) + most * (1 - split);
    return rest / (1 - from) / now;
}
