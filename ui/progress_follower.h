#pragma once

// Shows a calculation's progress on the bar and lets window events through
// between its steps. The bar takes the last step's progress value before
// each event pass, after the last step and when a step fails: setting it
// costs microseconds (text, style and accessibility work), and it is painted
// only during passes anyway. A step costs one store, a count and the
// pacer's countdown. The steps counted, times the time step, are the model
// time the run has reached; with the work the solver counts they give the
// time left (core/run_time_left.h), which a run that has lasted two seconds
// shows beside the bar, once a second.

#include "ui/event_pacer.h"

#include "core/run_time_left.h"
#include "core/sheet.h"
#include "core/solver.h"

#include <QElapsedTimer>

#include <cstdint>
#include <limits>

class QLabel;
class QProgressBar;

class ProgressFollower {
public:
    ProgressFollower(QProgressBar* bar, QLabel* timeLabel, PaintHold* hold,
                     const TInputData& input);
    ~ProgressFollower() { ShowLast(); }
    ProgressFollower(const ProgressFollower&) = delete;
    ProgressFollower& operator=(const ProgressFollower&) = delete;

    // After every step: a few stores (the pacer counts the steps).
    void Position(const RunProgress& progress) {
        last_ = progress.position;
        work_ = progress.work;
        mostWorkPerStep_ = progress.mostWorkPerStep;
    }
    // The position the last step gave (0 before the first).
    std::int32_t LastPosition() const {
        return last_ == kNoStep ? 0 : static_cast<std::int32_t>(last_);
    }
    // True when waiting events were let through.
    bool Pace() { return pacer_.StepDone(); }
    bool Pause() { return pacer_.Pause(); }
    void Finish() {
        ShowLast();
        pacer_.Finish();
    }
    // The model time after the steps made so far.
    double ModelTime() const {
        return static_cast<double>(static_cast<long double>(pacer_.Steps()) * dt_);
    }

private:
    // Before the first step the bar keeps the position it had.
    static constexpr std::int64_t kNoStep = std::numeric_limits<std::int64_t>::min();
    static constexpr qint64 kShowTimeAfterMs = 2000;

    // Before every pass (a nested calculation in the one before may have
    // moved the bar), after the last step, and on the way out of a failed one.
    void ShowLast();

    QProgressBar* bar_;
    QLabel* timeLabel_;
    std::int64_t last_ = kNoStep;
    double dt_;
    long long work_ = 0;
    long long mostWorkPerStep_ = 0;
    RunTimeLeft timeLeft_;
    QElapsedTimer clock_;
    qint64 shownSecond_ = -1;
    EventPacer pacer_;
};
