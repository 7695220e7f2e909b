#pragma once

// The plot window: the temperature profile across the plate and the history
// of the nodes the user follows (the faces and the middle unless chosen
// otherwise), each beside the exact solution, and how far the computed field
// is from it. It follows a running calculation through the snapshots the
// window hands it (ShowLive, some 5 to 25 times a second) and shows the
// result of the last finished calculation (ShowResult), the one the report
// shows. It saves its picture as PNG or SVG.
//
// As a tool: each chart zooms into a rectangle dragged with the left mouse
// button and around the pointer with the wheel (also + and -), pans with the
// right or the middle button held (also the arrow keys), and goes back to the
// whole picture with the button or the Home key; a zoomed chart keeps its
// view while a run goes on. The history's time axis may be logarithmic (where
// t = 0 has no place: its points are left out). Every quantity has one colour
// across both charts, its exact solution dashed in the same colour; a curve
// that lacks points is drawn in pieces, never joined across the gap; the
// legends list only the curves that are drawn.

#include "ui/file_dialog.h"
#include "ui/plot_data.h"
#include "ui/plot_nodes.h"

#include "core/history_series.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QWidget>

#include <functional>

class QAbstractSeries;
class QChart;
class QChartView;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QLineSeries;
class QLogValueAxis;
class QPushButton;
class QScatterSeries;
class QValueAxis;
class PlotView;

class TPlotWindow : public QWidget {
    Q_OBJECT

public:
    // runCommand runs a command through the program's one error display.
    TPlotWindow(QWidget* parent, std::function<void(const std::function<void()>&)> runCommand);
    ~TPlotWindow() override;

    // A finished calculation (null: none yet). `outsideRow`: where there is
    // no exact solution, the row of the sheet (kRowLabels) whose value puts
    // the plate outside the model, when known. `liveRun`: the run whose live
    // frames this result ends (0: none); when those were the last shown, the
    // history keeps what they drew, exact values included, and takes only
    // the snapshots they had not shown.
    void ShowResult(const SharedResult& result, const ExactSolution& exact,
                    std::optional<int> outsideRow = std::nullopt, int liveRun = 0);

    // A snapshot of a running calculation: its field at `time` and the
    // plot's history so far (of which the window adds what it has not shown
    // yet). `run` tells the calculations apart (a nested one, then the outer
    // one again), from 1 on.
    void ShowLive(int run, const TInputData& input, const ExactSolution& exact, double time,
                  std::span<const double> T, const PlotHistory& history);

    // The run whose live frame is shown (`run` as in ShowLive) was stopped:
    // the frame and its history stay, and the line under the charts says at
    // what time the run stopped, until the next calculation. A stop of
    // another run changes nothing.
    void ShowStopped(int run);
    // The run whose stopped frame is shown, or 0.
    int StoppedRun() const { return stoppedRun_; }

    // What the last live frame cost, in nanoseconds: the work of ShowLive,
    // the charts' layout included, and the painting of the plots before it.
    qint64 LastFrameCost() const { return lastFrameNs_; }

    // How many columns of the profile get their own points: the plot area's
    // width in pixels.
    int ProfileColumns() const;
    // Where the profile's line begins: 0 for a plate, the inner radius R for
    // a cylinder or a sphere, whose profile runs over r.
    double Origin() const { return input_.body == Body::Plate ? 0 : input_.R; }

    void SavePng(); // asks for a file and saves the picture as PNG
    void SaveSvg(); // the same as SVG
    void SetFileChooser(const FileChooser& chooser);
    // Both charts back to the whole picture (the button, Home).
    void WholePicture();
    // The history's nodes as the user chose them (kept in the settings).
    NodeChoice HistoryNodeChoice() const;

    // The picture as saved: both plots and the deviation line.
    QWidget* Picture() const { return picture_; }
    QChartView* ProfileView() const;
    QChartView* HistoryView() const;

    QChart* ProfileChart = nullptr;
    QChart* HistoryChart = nullptr;
    QLineSeries* ComputedProfile = nullptr;
    QScatterSeries* ComputedNodes = nullptr;   // the nodes themselves when there are few
    QLineSeries* ExactProfileSeries = nullptr; // the first piece of the exact profile
    QList<QLineSeries*> ExactProfilePieces;    // all of them, in use or not
    QScatterSeries* Fluids = nullptr;
    // One line for each node the history follows, and the first piece of
    // its exact solution; all the pieces of each.
    QList<QLineSeries*> ComputedHistory;
    QList<QLineSeries*> ExactHistory;
    QList<QList<QLineSeries*>> ExactHistoryPieces;
    QLabel* DeviationLabel = nullptr;
    QPushButton* SavePngButton = nullptr;
    QPushButton* SaveSvgButton = nullptr;
    QPushButton* WholeButton = nullptr;
    QCheckBox* LogTimeBox = nullptr;
    QLineEdit* NodesEdit = nullptr;
    QComboBox* NodeUnitBox = nullptr; // 0: node numbers, 1: depths in mm
    // Live frames shown since the window was created.
    int LiveFrames = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildProfileChart();
    void BuildHistoryChart();
    // The charts' views and the deviation line: the picture saved.
    void BuildPicture();
    QHBoxLayout* BuildTools();
    QHBoxLayout* BuildButtons();
    void StartRun(const TInputData& input, const ExactSolution& exact,
                  const std::vector<std::int32_t>& nodes);
    void ShowProfile(double time, std::span<const double> T);
    void AppendHistory(const PlotHistory& history);
    // The lines' points from the history's sample `from` on.
    void AddHistoryPoints(std::size_t from);
    // The public lists of the history's lines from the pools.
    void PublishLines();
    void FitAxes();
    void FitProfile();
    void FitHistory();
    void UpdateLegends();
    void SetLogTime(bool on);
    void ChoiceEdited();
    void SavePicture(TFileDialog& dialog, QByteArray (*encode)(QWidget*));

    std::function<void(const std::function<void()>&)> runCommand_;
    QWidget* picture_ = nullptr;
    PlotView* profileView_ = nullptr;
    PlotView* historyView_ = nullptr;
    QValueAxis* timeAxis_ = nullptr;
    QLogValueAxis* logTimeAxis_ = nullptr;
    // The history's lines for up to kMaxHistoryNodes nodes, those of the
    // nodes followed first; the pieces of each exact line.
    QList<QLineSeries*> computedPool_;
    QList<QList<QLineSeries*>> exactPool_;
    TFileDialog pngDialog_;
    TFileDialog svgDialog_;

    TInputData input_{};
    ExactSolution exact_;
    // What the history shows: the samples handed over so far, the exact
    // value of each, and the lines' points.
    HistorySeries series_;
    QList<QList<QPointF>> computedPoints_;
    QList<QList<QPointF>> exactPoints_;
    bool live_ = false;
    QHash<const QAbstractSeries*, bool> legendShown_; // each legend entry as last set
    QRectF fittedArea_;   // the profile's plot area its axes were last fitted to
    int liveRun_ = 0;     // the run ShowLive showed last; 0 after a result
    double liveTime_ = 0; // the model time of the last live frame
    int stoppedRun_ = 0;
    qint64 paintNs_ = 0;
    qint64 lastFrameNs_ = 0;
    NodeChoice savedChoice_;
};
