#include "ui/plot_window.h"

#include "core/error.h"
#include "files/file_errors.h"
#include "files/file_write.h"

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The exact solution's line across the plate: smooth, so a few hundred
// points draw it at any width.
constexpr int kExactSamples = 201;
// Up to this many nodes show as markers too.
constexpr int kMarkedNodes = 40;
// The deviation from the exact solution is taken over at most this many + 1
// nodes, spread evenly: enough to find the largest one of a smooth error.
constexpr std::int32_t kDeviationNodes = 2000;

const QString kTemperatureTitle = QStringLiteral("T, град. Цельсия");

QString Number(double v) {
    return QString::number(v, 'g', 6);
}

QValueAxis* AddAxis(QChart* chart, Qt::Alignment side, const QString& title) {
    auto* axis = new QValueAxis(chart);
    axis->setTitleText(title);
    axis->setLabelFormat(QStringLiteral("%g"));
    chart->addAxis(axis, side);
    return axis;
}

template <class Series> Series* AddSeries(QChart* chart, const QString& name) {
    auto* series = new Series(chart);
    series->setName(name);
    chart->addSeries(series);
    for (QAbstractAxis* axis : chart->axes())
        series->attachAxis(axis);
    return series;
}

QChart* MakeChart(const QString& title, const QString& xTitle) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    AddAxis(chart, Qt::AlignBottom, xTitle);
    AddAxis(chart, Qt::AlignLeft, kTemperatureTitle);
    return chart;
}

QPen DashedPen(const QColor& color) {
    QPen pen(color);
    pen.setWidthF(1.5);
    pen.setStyle(Qt::DashLine);
    return pen;
}

QPen SolidPen(const QColor& color) {
    QPen pen(color);
    pen.setWidthF(2);
    return pen;
}

// The range of the points of a chart's line and scatter series, in x and y.
// A round step (1, 2 or 5 times a power of ten) that cuts `span` into about
// five parts.
double RoundStep(double span) {
    const double raw = span / 5;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    return raw / power >= 5 ? 5 * power : raw / power >= 2 ? 2 * power : power;
}

// Fits the axes of a chart to its data: x over [xMin, xMax] exactly, with
// labels at round multiples from 0; y over round bounds around the values.
// Each change of an axis's range makes the chart lay out every series again
// (a stroke of each line, for the mouse), the most costly part of a frame,
// so an axis is set only when its range really changes.
void FitChart(QChart* chart, double xMin, double xMax) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (QAbstractSeries* s : chart->series()) {
        const auto* xy = static_cast<QXYSeries*>(s);
        for (const QPointF& p : xy->points()) {
            lo = std::min(lo, p.y());
            hi = std::max(hi, p.y());
        }
    }
    if (!(lo <= hi)) {
        lo = 0;
        hi = 1;
    }
    if (hi - lo < 1e-12 * std::max(std::abs(lo), 1.0)) {
        const double pad = std::max(std::abs(lo) * 1e-3, 0.5);
        lo -= pad;
        hi += pad;
    }
    const double yStep = RoundStep(hi - lo);
    lo = std::floor(lo / yStep) * yStep;
    hi = std::ceil(hi / yStep) * yStep;
    auto* y = static_cast<QValueAxis*>(chart->axes(Qt::Vertical).front());
    if (y->min() != lo || y->max() != hi) {
        y->setRange(lo, hi);
        y->setTickCount(static_cast<int>(std::lround((hi - lo) / yStep)) + 1);
    }

    if (!(xMin < xMax))
        xMax = xMin + 1;
    auto* x = static_cast<QValueAxis*>(chart->axes(Qt::Horizontal).front());
    if (x->min() == xMin && x->max() == xMax)
        return;
    // The interval follows the range with the fixed ticks on in between: a
    // new range under the old interval could ask the axis for millions of
    // ticks.
    const double step = RoundStep(xMax - xMin);
    if (x->tickInterval() != step || x->tickType() != QValueAxis::TicksDynamic) {
        x->setTickType(QValueAxis::TicksFixed);
        x->setRange(xMin, xMax);
        x->setTickAnchor(0);
        x->setTickInterval(step);
        x->setTickType(QValueAxis::TicksDynamic);
    } else {
        x->setRange(xMin, xMax);
    }
}

QByteArray EncodePng(QWidget* picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture->grab().save(&buffer, "PNG");
    return bytes;
}

QByteArray EncodeSvg(QWidget* picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(picture->size());
    // Sized for a screen of 96 dots per inch, where it shows pixel for pixel.
    generator.setResolution(96);
    generator.setViewBox(QRect(QPoint(0, 0), picture->size()));
    generator.setTitle(QStringLiteral("platefield"));
    QPainter painter(&generator);
    picture->render(&painter);
    painter.end();
    return bytes;
}

// A chart view that adds the time its pictures take to a counter, so that
// the window knows what a frame costs.
class TimedChartView : public QChartView {
public:
    TimedChartView(QChart* chart, QWidget* parent, qint64* paintNs)
        : QChartView(chart, parent), paintNs_(paintNs) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QElapsedTimer clock;
        clock.start();
        QChartView::paintEvent(event);
        *paintNs_ += clock.nsecsElapsed();
    }

private:
    qint64* paintNs_;
};

} // namespace

TPlotWindow::TPlotWindow(QWidget* parent,
                         std::function<void(const std::function<void()>&)> runCommand)
    : QWidget(parent, Qt::Window), runCommand_(std::move(runCommand)),
      pngDialog_(FileDialogKind::Save, this), svgDialog_(FileDialogKind::Save, this) {
    setObjectName(QStringLiteral("PlotWindow"));
    setWindowTitle(QStringLiteral("График"));
    pngDialog_.Filter = QStringLiteral("Рисунок PNG (*.png)|*.png");
    pngDialog_.DefaultExt = QStringLiteral("png");
    svgDialog_.Filter = QStringLiteral("Рисунок SVG (*.svg)|*.svg");
    svgDialog_.DefaultExt = QStringLiteral("svg");

    ProfileChart = MakeChart(QStringLiteral("Профиль температуры"), QStringLiteral("x, мм"));
    ComputedProfile = AddSeries<QLineSeries>(ProfileChart, QStringLiteral("Расчет"));
    ComputedProfile->setPen(SolidPen(QColor(0x1f, 0x6f, 0xb4)));
    ComputedNodes = AddSeries<QScatterSeries>(ProfileChart, QStringLiteral("Узлы"));
    ComputedNodes->setColor(QColor(0x1f, 0x6f, 0xb4));
    ComputedNodes->setMarkerSize(7);
    ExactProfileSeries = AddSeries<QLineSeries>(ProfileChart, QStringLiteral("Точное решение"));
    ExactProfileSeries->setPen(DashedPen(QColor(0xd6, 0x3a, 0x1e)));
    Fluids = AddSeries<QScatterSeries>(ProfileChart, QStringLiteral("Жидкости Tf1, Tf2"));
    Fluids->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    Fluids->setColor(QColor(0x2c, 0xa0, 0x5a));
    Fluids->setMarkerSize(11);

    HistoryChart = MakeChart(QStringLiteral("История температуры (пунктир: точное решение)"),
                             QStringLiteral("t, сек"));
    const QColor colors[3] = {QColor(0xd6, 0x3a, 0x1e), QColor(0x55, 0x55, 0x55),
                              QColor(0x1f, 0x6f, 0xb4)};
    for (int k = 0; k < 3; ++k) {
        ComputedHistory[k] = AddSeries<QLineSeries>(HistoryChart, QString());
        ComputedHistory[k]->setPen(SolidPen(colors[k]));
        ExactHistory[k] = AddSeries<QLineSeries>(HistoryChart, QString());
        ExactHistory[k]->setPen(DashedPen(colors[k]));
        // The title says what the dashed lines are; the legend names the nodes.
        for (QLegendMarker* marker : HistoryChart->legend()->markers(ExactHistory[k]))
            marker->setVisible(false);
    }

    picture_ = new QWidget(this);
    picture_->setObjectName(QStringLiteral("PlotPicture"));
    picture_->setAutoFillBackground(true);
    auto* charts = new QHBoxLayout;
    profileView_ = new TimedChartView(ProfileChart, picture_, &paintNs_);
    historyView_ = new TimedChartView(HistoryChart, picture_, &paintNs_);
    for (QChartView* view : {profileView_, historyView_}) {
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumSize(360, 320);
        charts->addWidget(view);
    }
    DeviationLabel = new QLabel(picture_);
    DeviationLabel->setObjectName(QStringLiteral("DeviationLabel"));
    DeviationLabel->setWordWrap(true);
    DeviationLabel->setContentsMargins(8, 2, 8, 4);
    auto* pictureLayout = new QVBoxLayout(picture_);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    pictureLayout->addLayout(charts, 1);
    pictureLayout->addWidget(DeviationLabel);

    SavePngButton = new QPushButton(QStringLiteral("Сохранить PNG..."), this);
    SaveSvgButton = new QPushButton(QStringLiteral("Сохранить SVG..."), this);
    connect(SavePngButton, &QPushButton::clicked, this, &TPlotWindow::SavePng);
    connect(SaveSvgButton, &QPushButton::clicked, this, &TPlotWindow::SaveSvg);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(SavePngButton);
    buttons->addWidget(SaveSvgButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture_, 1);
    layout->addLayout(buttons);
    resize(900, 480);
    ShowResult(nullptr, {});
}

TPlotWindow::~TPlotWindow() = default;

int TPlotWindow::ProfileColumns() const {
    return std::max(100, static_cast<int>(ProfileChart->plotArea().width()));
}

void TPlotWindow::StartRun(const TInputData& input, const ExactSolution& exact) {
    input_ = input;
    exact_ = exact;
    historyShown_ = 0;
    // Before any calculation the legend names the nodes by their places.
    const std::int32_t n = input.N;
    const bool known = n > 0;
    const QString names[3] = {QStringLiteral("T[0]"),
                              known ? QStringLiteral("T[%1]").arg(MiddleNode(n))
                                    : QStringLiteral("T[N/2]"),
                              known ? QStringLiteral("T[%1]").arg(n) : QStringLiteral("T[N]")};
    for (int k = 0; k < 3; ++k) {
        ComputedHistory[k]->setName(names[k]);
        ComputedHistory[k]->clear();
        ExactHistory[k]->setName(names[k] + QStringLiteral(" точное"));
        ExactHistory[k]->clear();
    }
    Fluids->replace(QList<QPointF>{{0, input.Tf1}, {input.H, input.Tf2}});
}

void TPlotWindow::ShowProfile(double time, std::span<const double> T) {
    ComputedProfile->replace(ProfilePoints(T, input_.H, ProfileColumns()));
    if (T.size() <= kMarkedNodes + 1)
        ComputedNodes->replace(ComputedProfile->points());
    else
        ComputedNodes->clear();
    ComputedNodes->setVisible(T.size() <= kMarkedNodes + 1);
    ExactProfileSeries->replace(ExactProfile(exact_, time, input_.H, kExactSamples));
    ProfileChart->setTitle(QStringLiteral("Профиль температуры, t = %1 сек").arg(Number(time)));
}

void TPlotWindow::AppendHistory(std::span<const HistorySample> history) {
    if (historyShown_ >= history.size())
        return;
    const double depths[3] = {0, NodeDepth(MiddleNode(input_.N), input_.H, input_.N), input_.H};
    // A series lays out and strokes its whole line again for every point
    // appended to it: the new points go in as one replacement of each line,
    // so a history of a hundred snapshots costs one layout, not a hundred.
    QList<QPointF> computed[3];
    QList<QPointF> exact[3];
    for (int k = 0; k < 3; ++k) {
        computed[k] = ComputedHistory[k]->points();
        exact[k] = ExactHistory[k]->points();
    }
    for (; historyShown_ < history.size(); ++historyShown_) {
        const HistorySample& s = history[historyShown_];
        const double values[3] = {s.T0, s.Tmid, s.TN};
        for (int k = 0; k < 3; ++k) {
            computed[k].append({s.time, values[k]});
            if (exact_) {
                if (const std::optional<double> v = exact_(s.time, depths[k]))
                    exact[k].append({s.time, *v});
            }
        }
    }
    for (int k = 0; k < 3; ++k) {
        ComputedHistory[k]->replace(computed[k]);
        if (exact[k].size() != ExactHistory[k]->count())
            ExactHistory[k]->replace(exact[k]);
    }
}

void TPlotWindow::FitAxes(bool live) {
    FitChart(ProfileChart, 0, input_.H);
    double end = ComputedHistory[0]->count() > 0
                     ? ComputedHistory[0]->at(ComputedHistory[0]->count() - 1).x()
                     : 0;
    // A running calculation's history is drawn on the time axis of its whole
    // duration, which then stays as it is from frame to frame.
    if (live)
        end = std::max(end, input_.t1);
    FitChart(HistoryChart, 0, end);
}

void TPlotWindow::ShowResult(const SharedResult& result, const ExactSolution& exact) {
    if (!result) {
        StartRun(TInputData{}, {});
        ComputedProfile->clear();
        ComputedNodes->clear();
        ExactProfileSeries->clear();
        Fluids->clear();
        DeviationLabel->setText(QStringLiteral("Расчет еще не выполнялся."));
        FitAxes(false);
        return;
    }
    liveRun_ = 0;
    StartRun(result->input, exact);
    const double end = result->EndTime();
    ShowProfile(end, result->T);
    AppendHistory(result->history);
    const std::optional<Deviation> d =
        LargestDeviation(result->T, result->input.H, end, exact, kDeviationNodes);
    if (!d) {
        DeviationLabel->setText(
            QStringLiteral("Точное решение для этих исходных данных не определено."));
    } else {
        QString text = QStringLiteral("Наибольшее отклонение от точного решения: %1 град. "
                                      "Цельсия при t = %2 сек")
                           .arg(Number(d->value), Number(d->time));
        if (d->nodesCompared < d->nodeCount)
            text += QStringLiteral(" (по %1 равномерно расположенным узлам из %2)")
                        .arg(d->nodesCompared)
                        .arg(d->nodeCount);
        DeviationLabel->setText(text + u'.');
    }
    FitAxes(false);
}

void TPlotWindow::ShowLive(int run, const TInputData& input, const ExactSolution& exact,
                           double time, std::span<const double> T,
                           std::span<const HistorySample> history) {
    QElapsedTimer clock;
    clock.start();
    // Another run than the last one shown (a new one, or an outer one going
    // on after a nested one) draws its history from the start.
    if (run != liveRun_ || history.size() < historyShown_) {
        StartRun(input, exact);
        liveRun_ = run;
    }
    ShowProfile(time, T);
    AppendHistory(history);
    DeviationLabel->setText(
        QStringLiteral("Идет расчет: t = %1 сек из %2.").arg(Number(time), Number(input.t1)));
    FitAxes(true);
    ++LiveFrames;
    // The last frame's cost: what this call took and what the pictures since
    // the frame before took.
    lastFrameNs_ = clock.nsecsElapsed() + paintNs_;
    paintNs_ = 0;
}

void TPlotWindow::SetFileChooser(const FileChooser& chooser) {
    pngDialog_.SetChooser(chooser);
    svgDialog_.SetChooser(chooser);
}

void TPlotWindow::SavePng() {
    SavePicture(pngDialog_, &EncodePng);
}

void TPlotWindow::SaveSvg() {
    SavePicture(svgDialog_, &EncodeSvg);
}

void TPlotWindow::SavePicture(TFileDialog& dialog, QByteArray (*encode)(QWidget*)) {
    runCommand_([&] {
        if (!dialog.Execute())
            return;
        const QByteArray bytes = encode(picture_);
        if (const auto failure = ReplaceFileContents(dialog.FileName, bytes))
            Fail(FileErrorMessage(failure->posixError, dialog.FileName));
    });
}
