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
    // the report still shows.
    if (shown_ && !done_ && form_->plot_ != nullptr && form_->plot_->isVisible())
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
        // them out.
        const double last = plotHistory_.times.empty() ? 0 : plotHistory_.times.back();
        if (table || time - last >= input_.t1 / 1000 || time >= last * 1.02)
            plotHistory_.Append(time, T);
        if (!FrameDue())
            return;
        if (!exact_)
            exact_ = ExactSolutionOf(input_);
        form_->plot_->ShowLive(run_, input_, exact_, time, T, plotHistory_);
        shown_ = true;
        clock_.restart();
    };
}

void LivePlotFeed::Done() {
    done_ = true;
    if (form_->plot_ != nullptr && form_->plot_->isVisible())
        form_->ShowLastResult(exact_, shown_ ? run_ : 0);
}
