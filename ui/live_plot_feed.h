#pragma once

// The snapshots of one calculation of the main window: the tables' history,
// the plot's own history of the nodes it follows, and now and then a frame
// for the plot window when it is open. While the plot is open it asks the
// solver for a snapshot whenever a frame is due, whatever the progress
// position, and keeps those apart from the tables' history, which stays that
// of a run without them. When the calculation fails, the plot goes back to
// the last finished one; when the user stops it, the plot keeps its last
// field and history, said to be stopped, until the next calculation.

#include "ui/plot_data.h"

#include "core/history.h"
#include "core/sheet.h"
#include "core/solver.h"

#include <QElapsedTimer>

#include <cstdint>
#include <functional>
#include <vector>

class TForm1;

class LivePlotFeed {
public:
    LivePlotFeed(TForm1* form, const TInputData& input);
    ~LivePlotFeed();
    LivePlotFeed(const LivePlotFeed&) = delete;
    LivePlotFeed& operator=(const LivePlotFeed&) = delete;

    std::function<void(const RunSnapshot&)> Observer();
    // After the window has let events through: asks for a snapshot when a
    // frame is due.
    void Tick() {
        if (!control_.SnapshotRequested() && FrameDue())
            control_.RequestSnapshot();
    }
    // Where the run takes the requests.
    RunControl* Control() { return &control_; }
    std::vector<HistorySample> TakeHistory() { return std::move(history_); }
    PlotHistory TakePlotHistory() { return std::move(plotHistory_); }
    // The calculation has finished and its result is the last one.
    void Done();

    // A stop at a progress call, with the plot shown: asks for a snapshot of
    // the step just made, which the plot shows as the stopped run's field,
    // and returns true; the run is to end at that snapshot (Stopping()), with
    // no step made after it. False, asking nothing, when the plot is hidden.
    bool StopAtSnapshot();
    // Whether the run is to end once the snapshot asked for has come.
    bool Stopping() const { return stopping_; }
    // The run ends stopped: the plot keeps its last frame of it, if any,
    // said to be stopped, rather than going back to the last result.
    void Stopped();

private:
    // The shortest time between two frames, and the longest, in ms: a frame
    // may take a twentieth of the time between two (so the plot costs some
    // 5 per cent of a run at most, also on a slow display or a huge plate),
    // but the picture moves at least 5 times a second.
    static constexpr qint64 kLiveInterval = 40;
    static constexpr qint64 kLongestInterval = 200;
    static constexpr qint64 kFrameShare = 20;
    bool FrameDue() const;

    TForm1* form_;
    TInputData input_;
    int run_;
    ExactSolution exact_;
    std::vector<HistorySample> history_;
    PlotHistory plotHistory_;
    RunControl control_;
    QElapsedTimer clock_;
    bool shown_ = false;
    bool done_ = false;
    bool stopping_ = false;
    bool stopped_ = false;
};
