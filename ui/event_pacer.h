#pragma once

// When a running calculation lets waiting window events through. Processing
// events after every step would let a run of millions of cheap steps (a few
// tens of nanoseconds each) be dominated by the event loop; so events are
// processed at most every kEventInterval, and once more after the last step,
// so that whatever the user did during the calculation (a click on Calculate,
// a close) is handled inside it, as it would be with processing at every
// step.
//
// Reading the clock costs about as much as a cheap step, so the clock is read
// only every few steps: the stride between readings adapts to the speed of
// the steps so that a reading comes about every kClockCheck.

#include <QtGlobal>

#include <functional>

class EventPacer {
public:
    static constexpr qint64 kEventInterval = 5'000'000; // ns
    static constexpr qint64 kClockCheck = 500'000;      // ns

    // nanoseconds: a monotonic clock; processEvents: lets waiting events
    // through (it may take any time, a nested calculation included).
    EventPacer(std::function<qint64()> nanoseconds, std::function<void()> processEvents);

    // Called after every step; true when waiting events were let through.
    // Inline: between clock readings a step costs one decrement here.
    bool StepDone() {
        processedAtLastStep_ = false;
        if (--countdown_ > 0)
            return false;
        return ReadClock();
    }
    // Called after the last step.
    void Finish();

private:
    bool ReadClock();
    void Process();

    std::function<qint64()> nanoseconds_;
    std::function<void()> processEvents_;
    qint64 lastEvents_;
    qint64 lastCheck_;
    qint64 stride_ = 1;
    qint64 countdown_ = 1;
    bool processedAtLastStep_ = false;
};

// A pacer on the steady clock that processes the application's waiting
// events, and waits for more while a menu is open.
EventPacer WindowEventPacer();
