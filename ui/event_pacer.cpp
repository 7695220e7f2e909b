#include "ui/event_pacer.h"

#include <QApplication>
#include <QElapsedTimer>

#include <memory>
#include <utility>

namespace {
// Large enough that reading the clock vanishes against the steps, small
// enough that the first readings of a fast calculation come quickly.
constexpr qint64 kMaxStride = qint64(1) << 24;
} // namespace

EventPacer::EventPacer(std::function<qint64()> nanoseconds, std::function<void()> processEvents)
    : nanoseconds_(std::move(nanoseconds)), processEvents_(std::move(processEvents)),
      lastEvents_(nanoseconds_()), lastCheck_(lastEvents_) {}

bool EventPacer::ReadClock() {
    const qint64 now = nanoseconds_();
    const qint64 sinceCheck = now - lastCheck_;
    lastCheck_ = now;
    if (sinceCheck < kClockCheck / 2 && stride_ < kMaxStride)
        stride_ *= 2;
    else if (sinceCheck > kClockCheck * 2 && stride_ > 1)
        stride_ /= 2;
    counted_ += armed_ - countdown_;
    countdown_ = armed_ = stride_;
    if (now - lastEvents_ < kEventInterval) {
        countdownAtProcessing_ = -1; // a step has been done since any processing
        return false;
    }
    Process();
    return true;
}

bool EventPacer::Pause() {
    if (nanoseconds_() - lastEvents_ < kEventInterval)
        return false;
    Process();
    return true;
}

void EventPacer::Finish() {
    if (countdown_ != countdownAtProcessing_)
        Process();
}

void EventPacer::Process() {
    processEvents_();
    countdownAtProcessing_ = countdown_;
    // The time spent in there (a nested calculation, a modal box) says
    // nothing about the speed of the steps.
    lastEvents_ = lastCheck_ = nanoseconds_();
}

PaintHold::PaintHold(QWidget* widget)
    : widget_(widget), wasEnabled_(widget && widget->updatesEnabled()) {
    if (widget_)
        widget_->setUpdatesEnabled(false);
}

PaintHold::~PaintHold() {
    if (widget_)
        widget_->setUpdatesEnabled(wasEnabled_);
}

void PaintHold::Pass(qint64 now, const std::function<void()>& events) {
    if (!widget_ || toTheEnd_ || now - lastPaint_ < kPaintInterval) {
        events();
        return;
    }
    lastPaint_ = now;
    // Enabled whatever it was before: an outer calculation's hold is lifted
    // for this pass too.
    widget_->setUpdatesEnabled(true);
    events();
    if (widget_)
        widget_->setUpdatesEnabled(false);
}

EventPacer WindowEventPacer(PaintHold* hold, std::function<void()> beforePass) {
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    const std::function<void()> events = [] {
        QCoreApplication::processEvents();
        // An open menu holds the calculation until it closes, as it would
        // where a menu runs a loop of its own: a command chosen from it then
        // still finds the area and the grid as they were when it opened.
        while (QApplication::activePopupWidget())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    return EventPacer([clock] { return clock->nsecsElapsed(); },
                      [clock, hold, events, beforePass = std::move(beforePass)] {
                          if (beforePass)
                              beforePass();
                          if (hold)
                              hold->Pass(clock->nsecsElapsed(), events);
                          else
                              events();
                      });
}
