#include "ui/progress_follower.h"

#include "ui/run_time.h"

#include "core/time_step.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>

ProgressFollower::ProgressFollower(QProgressBar* bar, QLabel* timeLabel, PaintHold* hold,
                                   const TInputData& input)
    : bar_(bar), timeLabel_(timeLabel), dt_(TimeStep(input)), timeLeft_(input),
      pacer_(WindowEventPacer(hold, [this] { ShowLast(); })) {
    clock_.start();
}

void ProgressFollower::ShowLast() {
    if (last_ != kNoStep) {
        // The bar would ignore a position outside its range; it shows the
        // nearer end instead.
        bar_->setValue(static_cast<int>(std::clamp<std::int64_t>(last_, 0, 100)));
    }
    const qint64 elapsedNs = clock_.nsecsElapsed();
    RunProgress where;
    where.position = LastPosition();
    where.steps = pacer_.Steps();
    where.work = work_;
    where.mostWorkPerStep = mostWorkPerStep_;
    timeLeft_.Record(static_cast<double>(elapsedNs) * 1e-9, where);
    // A run that has lasted a while tells its time beside the bar, once a
    // second.
    const qint64 elapsed = elapsedNs / 1000000;
    if (elapsed < kShowTimeAfterMs || elapsed / 1000 == shownSecond_)
        return;
    shownSecond_ = elapsed / 1000;
    timeLabel_->setText(RunTimeText(elapsed, timeLeft_.Left()));
    timeLabel_->show();
}
