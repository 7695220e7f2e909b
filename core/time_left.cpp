#include "core/time_left.h"

#include <algorithm>

TimeLeftEstimate::TimeLeftEstimate() : TimeLeftEstimate(Tuning{}) {}

TimeLeftEstimate::TimeLeftEstimate(const Tuning& tuning) : tuning_(tuning) {}

void TimeLeftEstimate::Record(double seconds, double done) {
    if (!std::isfinite(seconds) || std::isnan(done) || seconds < last_)
        return;
    const double since = shown_ ? seconds - last_ : 0;
    last_ = seconds;
    done = std::clamp(done, 0.0, 1.0);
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
    if (!shown_ || *measured == 0) {
        shown_ = *measured;
        return;
    }
    // The shown value counts down with the clock and moves towards the
    // measured one by the share of the time constant that has passed.
    const double countedDown = std::max(0.0, *shown_ - since);
    const double pull = 1 - std::exp(-since / tuning_.settle);
    shown_ = countedDown + (*measured - countedDown) * pull;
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
    // Progress comes in steps; a long step (millions of nodes) makes none
    // for a while. The end is due the time the rest needs after the last
    // point reached ...
    const double left = (1 - now.done) / rate - (seconds - now.seconds);
    if (left > 0)
        return left;
    // ... unless the run has made nothing for longer than that: then the
    // rate includes the wait.
    return (1 - now.done) / (gained / (seconds - then.seconds));
}
