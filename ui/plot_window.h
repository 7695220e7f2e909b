#pragma once

// The plot window: the temperature profile across the plate and the history
// of its faces and middle, each beside the exact solution, and how far the
// computed field is from it. It follows a running calculation through the
// snapshots the window hands it (ShowLive, at most some 25 times a second)
// and shows the result of the last finished calculation (ShowResult), the one
// the report shows. It saves its picture as PNG or SVG.

#include "ui/file_dialog.h"
#include "ui/plot_data.h"

#include <QWidget>

#include <functional>

class QChart;
class QChartView;
class QLabel;
class QLineSeries;
class QPushButton;
class QScatterSeries;
class QValueAxis;

class TPlotWindow : public QWidget {
    Q_OBJECT

public:
    // runCommand runs a command through the program's one error display.
    TPlotWindow(QWidget* parent, std::function<void(const std::function<void()>&)> runCommand);
    ~TPlotWindow() override;

    // A finished calculation (null: none yet).
    void ShowResult(const SharedResult& result, const ExactSolution& exact);

    // A snapshot of a running calculation: its field at `time` and its
    // history so far (of which the window adds what it has not shown yet).
    // `run` tells the calculations apart (a nested one, then the outer one
    // again), from 1 on.
    void ShowLive(int run, const TInputData& input, const ExactSolution& exact, double time,
                  std::span<const double> T, std::span<const HistorySample> history);

    // What the last live frame cost, in nanoseconds: the work of ShowLive
    // and the painting of the plots before it.
    qint64 LastFrameCost() const { return lastFrameNs_; }

    // How many columns of the profile get their own points: the plot area's
    // width in pixels.
    int ProfileColumns() const;

    void SavePng(); // asks for a file and saves the picture as PNG
    void SaveSvg(); // the same as SVG
    void SetFileChooser(const FileChooser& chooser);

    // The picture as saved: both plots and the deviation line.
    QWidget* Picture() const { return picture_; }

    QChart* ProfileChart = nullptr;
    QChart* HistoryChart = nullptr;
    QLineSeries* ComputedProfile = nullptr;
    QScatterSeries* ComputedNodes = nullptr; // the nodes themselves when there are few
    QLineSeries* ExactProfileSeries = nullptr;
    QScatterSeries* Fluids = nullptr;
    QLineSeries* ComputedHistory[3] = {};
    QLineSeries* ExactHistory[3] = {};
    QLabel* DeviationLabel = nullptr;
    QPushButton* SavePngButton = nullptr;
    QPushButton* SaveSvgButton = nullptr;
    // Live frames shown since the window was created.
    int LiveFrames = 0;

private:
    void StartRun(const TInputData& input, const ExactSolution& exact);
    void ShowProfile(double time, std::span<const double> T);
    void AppendHistory(std::span<const HistorySample> history);
    void FitAxes(bool live);
    void SavePicture(TFileDialog& dialog, QByteArray (*encode)(QWidget*));

    std::function<void(const std::function<void()>&)> runCommand_;
    QWidget* picture_ = nullptr;
    QChartView* profileView_ = nullptr;
    QChartView* historyView_ = nullptr;
    TFileDialog pngDialog_;
    TFileDialog svgDialog_;

    TInputData input_{};
    ExactSolution exact_;
    std::size_t historyShown_ = 0;
    int liveRun_ = 0; // the run ShowLive showed last; 0 after a result
    qint64 paintNs_ = 0;
    qint64 lastFrameNs_ = 0;
};
