#include "ui/live_plot_feed.h"

#include "ui/plot_nodes.h"
#include "ui/plot_window.h"
#include "ui/tform1.h"

#include <QSettings>

#include <algorithm>

LivePlotFeed::LivePlotFeed(TForm1* form, const TInputData& input)
    : form_(form), input_(input), run_(++form->runs_) {
    if (const auto settings = ProgramSettings())
        plotHistory_.nodes = ChosenNodes(LoadNodeChoice(*settings), input.H, input.N);
    else
        plotHistory_.nodes = ChosenNodes({}, input.H, input.N);
    clock_.start();
}

LivePlotFeed::~LivePlotFeed() {
    // A run that failed leaves the plot with the last finished one, which
    // the report still shows; a stopped one, with its own last frame. (A
    // failed run replaces the field of an earlier stopped one too.)
    const TPlotWindow* plot = form_->plot_;
    if (!done_ && !stopped_ && plot != nullptr && plot->isVisible() &&
        (shown_ || plot->StoppedRun() != 0))
        form_->ShowLastResult();
}

bool LivePlotFeed::FrameDue() const {
    const TPlotWindow* plot = form_->plot_;
    if (plot == nullptr || !plot->isVisible())
        return false;
    // The first frame too comes when a frame's time has passed since the
    // start: a run shorter than that shows only its result, which follows
    // at once, and a longer one has moved on from t = 0 by then.
    const qint64 interval = std::clamp(kFrameShare * plot->LastFrameCost(),
                                       kLiveInterval * 1'000'000, kLongestInterval * 1'000'000);
    return clock_.nsecsElapsed() >= interval;
}

std::function<void(const RunSnapshot&)> LivePlotFeed::Observer() {
    return [this](const RunSnapshot& snapshot) {
        const double time = snapshot.time;
        const std::span<const double> T = snapshot.T;
        // The tables' history is that of a run without the plot's requests.
        const bool table = !snapshot.requested;
        if (table)
            history_.push_back(SampleOf(time, T));
        // The plot's history takes every snapshot of the tables' and, of the
        // others, enough for a smooth line: some thousand across the run,
        // and denser near its start, where a logarithmic time axis spreads
        // them out. The field a stopped run ends with stays in the plot.
        const double last = plotHistory_.times.empty() ? 0 : plotHistory_.times.back();
        if (table || stopping_ || time - last >= input_.t1 / 1000 || time >= last * 1.02)
            plotHistory_.Append(time, T);
        if (!FrameDue() && !(stopping_ && form_->plot_ != nullptr && form_->plot_->isVisible()))
            return;
        if (!exact_)
            exact_ = ExactSolutionOf(input_);
        form_->plot_->ShowLive(run_, input_, exact_, time, T, plotHistory_);
        shown_ = true;
        clock_.restart();
    };
}

bool LivePlotFeed::StopAtSnapshot() {
    if (form_->plot_ == nullptr || !form_->plot_->isVisible())
        return false;
    stopping_ = true;
    control_.RequestSnapshot();
    return true;
}

void LivePlotFeed::Stopped() {
    stopped_ = true;
    // A plot closed during the run, opened again, shows the last result.
    if (shown_ && form_->plot_ != nullptr && form_->plot_->isVisible())
        form_->plot_->ShowStopped(run_);
}

void LivePlotFeed::Done() {
    done_ = true;
    if (form_->plot_ != nullptr && form_->plot_->isVisible())
        form_->ShowLastResult(exact_, shown_ ? run_ : 0);
}
