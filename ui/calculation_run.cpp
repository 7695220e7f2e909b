// Running and stopping a calculation of the main window: the Calculate
// command, the solver's call with the window's observer, the stop command
// and Esc, and the notice a stopped run leaves.

#include "ui/tform1.h"

#include "ui/event_pacer.h"
#include "ui/live_plot_feed.h"
#include "ui/plot_window.h"
#include "ui/progress_follower.h"
#include "ui/result_area.h"
#include "ui/run_time.h"
#include "ui/string_grid.h"

#include "core/solver.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>

#include <algorithm>
#include <memory>
#include <utility>

namespace {
// Thrown from a progress call to end a calculation the user stopped; not an
// error, so the error display never sees it. It carries the model time the
// run had reached.
struct CalculationStopped {
    double time = 0;
};

} // namespace

void TForm1::Button1Click() {
    EndStopNotice();
    if (++calculationDepth_ == 1) {
        StopItem->setEnabled(true);
        // Esc stops a calculation from wherever the focus is in the program's
        // windows (see eventFilter).
        qApp->installEventFilter(this);
    }
    try {
        errorDisplay_.Run([this] { Calculate(); });
    } catch (const CalculationStopped& stopped) {
        // Nothing of the stopped run stays but in the plot (its last field
        // and history, said to be stopped): the area, the grid and the last
        // result keep what they had, and the bar goes. Where the time was, a notice
        // says that the run was stopped and how far it had come, until the
        // next command. A stop ends the nested runs first: the innermost,
        // whose progress the bar showed, is the one named.
        ProgressBar1->setUpdatesEnabled(true);
        ProgressBar1->hide();
        if (stopNotice_.isEmpty())
            stopNotice_ = StoppedRunText(stopped.time);
        TimeLabel->setText(stopNotice_);
        TimeLabel->show();
        stopNoticeShown_ = true;
    }
    if (--calculationDepth_ == 0) {
        qApp->removeEventFilter(this);
        StopItem->setEnabled(false);
        stopRequested_ = false;
        stopNotice_.clear();
    }
    if (calculationDepth_ == 0 && closePending_) {
        closePending_ = false;
        close();
    }
}

void TForm1::Calculate() {
    ProgressBar1->show();
    // The report shows the texts this calculation parsed, whatever the grid
    // holds by the time it ends.
    const SheetTexts texts = GridValueTexts();
    const std::string radius = RadiusEdit->text().toStdString();
    const TInputData input = ReadInputData(texts, ChosenBody(), radius);
    PaintHold barHold(ProgressBar1);
    ProgressFollower follower(ProgressBar1, TimeLabel, &barHold, input);
    LivePlotFeed live(this, input);
    // A stop at a progress call, with the plot shown, asks for the snapshot
    // of the step just made, which comes right after the call on one thread:
    // the plot keeps it as the stopped run's field, and the run ends there.
    // Where another progress call comes first (on two threads, whose
    // snapshots come at the end of a round), the run ends at that call,
    // before anything shows it, as it does within a long step: the plot then
    // keeps its last frame. No progress call is followed after a stop. Of
    // nested runs the innermost stops first, and the plot keeps its field.
    const auto stop = [this, &follower, &live](bool atStep) {
        if (atStep && stopNotice_.isEmpty() && live.StopAtSnapshot())
            return;
        live.Stopped();
        throw CalculationStopped{follower.ModelTime()};
    };
    const auto endStopping = [&follower, &live] {
        if (!live.Stopping())
            return;
        live.Stopped();
        throw CalculationStopped{follower.ModelTime()};
    };
    // A stop comes in with the events let through after a step, or within
    // a long one.
    const auto pause = [this, &live, &follower, &stop] {
        if (!follower.Pause())
            return;
        if (stopRequested_)
            stop(false);
        live.Tick();
    };
    // After a step: a step costs a few stores and the pacer's countdown,
    // unless a step observer follows every step (a stop may come from it, so
    // it is looked at after each). Without one, a stop comes in with the
    // events let through every few milliseconds.
    RunObserver observer;
    if (stepObserver_) {
        observer.onStep = [this, &follower, &live, &stop,
                           &endStopping](const RunProgress& progress) {
            endStopping();
            follower.Position(progress);
            stepObserver_(std::clamp<std::int32_t>(progress.position, 0, 100));
            if (follower.Pace())
                live.Tick();
            if (stopRequested_)
                stop(true);
        };
    } else {
        observer.onStep = [this, &follower, &live, &stop,
                           &endStopping](const RunProgress& progress) {
            endStopping();
            follower.Position(progress);
            if (follower.Pace()) {
                if (stopRequested_)
                    stop(true);
                else
                    live.Tick();
            }
        };
    }
    observer.onSnapshot = [&live, &follower, feed = live.Observer()](const RunSnapshot& snapshot) {
        feed(snapshot);
        if (live.Stopping()) {
            live.Stopped();
            throw CalculationStopped{follower.ModelTime()};
        }
    };
    observer.onPause = pause;
    std::vector<double> temperatures = ::Calculate(input, RunOptions{}, observer, live.Control()).T;
    barHold.HoldToTheEnd();
    follower.Finish();
    // The result is kept whole for the plot and the tables also when the
    // report does not fit into the area.
    auto result = std::make_shared<CalculationResult>();
    result->input = input;
    result->T = std::move(temperatures);
    result->history = live.TakeHistory();
    result->plotHistory = live.TakePlotHistory();
    lastResult_ = std::move(result);
    live.Done();
    ShowReport(Richedit1, texts, ReportedBody{input.body, radius, input.R}, lastResult_->T);
    // A widget hidden while it may not paint leaves its picture on the
    // screen; this calculation's hold, or an outer one's, may still be on.
    ProgressBar1->setUpdatesEnabled(true);
    ProgressBar1->hide();
    TimeLabel->hide();
}

void TForm1::EndStopNotice() {
    if (stopNoticeShown_) {
        stopNoticeShown_ = false;
        TimeLabel->hide();
    }
}

void TForm1::StopItemClick() {
    if (calculationDepth_ > 0)
        stopRequested_ = true;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && calculationDepth_ > 0) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto* widget = qobject_cast<QWidget*>(watched);
        // In an open cell editor Esc keeps its meaning: it cancels the edit.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier &&
            widget != nullptr && StringGrid1->Editor() == nullptr &&
            (widget->window() == this || (plot_ != nullptr && widget->window() == plot_))) {
            StopItemClick();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
