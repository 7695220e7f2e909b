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

#include <QPointer>
#include <QWidget>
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
    bool StepDone() { return --countdown_ <= 0 && ReadClock(); }
    // Called within a long step: lets waiting events through when they are
    // due; true when it did.
    bool Pause();
    // Called after the last step.
    void Finish();
    // The steps done so far (calls of StepDone): the caller need not count
    // them itself, which in a run of steps of some 20 ns costs a few per cent.
    qint64 Steps() const { return counted_ + armed_ - countdown_; }

private:
    bool ReadClock();
    void Process();

    std::function<qint64()> nanoseconds_;
    std::function<void()> processEvents_;
    qint64 lastEvents_;
    qint64 lastCheck_;
    qint64 stride_ = 1;
    qint64 countdown_ = 1;
    qint64 armed_ = 1;   // what the countdown was last set to
    qint64 counted_ = 0; // the steps before that
    // The countdown as the last processing left it: while it still reads so,
    // no step has been done since.
    qint64 countdownAtProcessing_ = -1;
};

// Keeps a widget from painting while a calculation runs, except during some
// of the event passes, at most every kPaintInterval and not before the run
// has lasted that long. A progress bar repaints itself on the spot at every
// change of its position; in a run of cheap steps that costs more than the
// steps between two passes, and in software rendering even a repaint at every
// pass costs a few per cent of the run. A run shorter than the interval never
// paints the bar, which would only flash. The widget's state changes as
// before; the screen catches up at the next pass that lets it paint. Nested
// holds on one widget are fine.
class PaintHold {
public:
    static constexpr qint64 kPaintInterval = 40'000'000; // ns: 25 pictures a second

    explicit PaintHold(QWidget* widget);
    ~PaintHold(); // the widget paints as it did before
    PaintHold(const PaintHold&) = delete;
    PaintHold& operator=(const PaintHold&) = delete;

    // Runs an event pass at now, in nanoseconds since the run began; the
    // widget may paint during it when the run or the last pass it painted in
    // is kPaintInterval ago.
    void Pass(qint64 now, const std::function<void()>& events);
    // The passes from now on leave the widget held: the calculation is over,
    // and what the widget shows is about to change anyway.
    void HoldToTheEnd() { toTheEnd_ = true; }

private:
    QPointer<QWidget> widget_;
    bool wasEnabled_;
    bool toTheEnd_ = false;
    qint64 lastPaint_ = 0;
};

// A pacer on the steady clock that processes the application's waiting
// events, and waits for more while a menu is open. hold (may be null) is
// given each pass; beforePass (may be empty) runs at the start of each.
EventPacer WindowEventPacer(PaintHold* hold = nullptr, std::function<void()> beforePass = {});
