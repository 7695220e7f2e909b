// The main window's plot window: opened by its command beside the main
// window, which moves aside where the screen is too narrow for both
// (ui/plot_placement.h), and shown the last finished calculation.

#include "ui/tform1.h"

#include "ui/plot_placement.h"
#include "ui/plot_window.h"

#include "core/analytic.h"
#include "files/csv_table.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

void TForm1::PlotItemClick() {
    EndStopNotice();
    errorDisplay_.Run([this] {
        if (plot_ == nullptr) {
            plot_ = new TPlotWindow(
                this, [this](const std::function<void()>& command) { errorDisplay_.Run(command); });
            if (chooser_)
                plot_->SetFileChooser(chooser_);
            PlacePlotWindow();
        }
        // A hidden plot window is not kept up to date: it may still hold a
        // frame of a run that has since failed, also when no calculation has
        // finished yet. The last run's, stopped, it keeps.
        const bool stoppedLast = plot_->StoppedRun() != 0 && plot_->StoppedRun() == runs_;
        if (!plot_->isVisible() && !stoppedLast)
            ShowLastResult();
        plot_->show();
        plot_->raise();
    });
}

void TForm1::PlacePlotWindow() {
    const QScreen* screen = this->screen();
    if (screen == nullptr)
        return;
    // The plot window's frame is taken to be as wide as the main window's.
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                           frame.right() - client.right(), frame.bottom() - client.bottom());
    const QSize extra(margins.left() + margins.right(), margins.top() + margins.bottom());
    // What a run needs in sight: the button, the bar and the time under it,
    // in the frame's coordinates.
    QRect keep;
    for (const QWidget* widget :
         {static_cast<QWidget*>(Button1), static_cast<QWidget*>(ProgressBar1),
          static_cast<QWidget*>(TimeLabel)})
        keep |= QRect(widget->mapTo(this, QPoint(0, 0)), widget->size());
    keep.translate(margins.left(), margins.top());
    const WindowArrangement place =
        ArrangeWindows(screen->availableGeometry(), frame, plot_->size() + extra,
                       plot_->minimumSizeHint() + extra, keep);
    if (place.main != frame)
        move(place.main.topLeft());
    plot_->resize(place.plot.size() - extra);
    plot_->move(place.plot.topLeft());
}

void TForm1::ShowLastResult(ExactSolution exact, int liveRun) {
    if (!lastResult_) {
        plot_->ShowResult(nullptr, {});
        return;
    }
    if (!exact)
        exact = ExactSolutionOf(lastResult_->input);
    // Where the exact solution does not apply, the input that is the reason.
    plot_->ShowResult(lastResult_, exact,
                      exact ? std::nullopt : ExactOutsideRow(lastResult_->input), liveRun);
}
