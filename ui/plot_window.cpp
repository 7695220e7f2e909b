#include "ui/plot_window.h"

#include "ui/picture_export.h"
#include "ui/plot_axes.h"
#include "ui/plot_view.h"

#include "core/error.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPushButton>
#include <QScatterSeries>
#include <QSettings>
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
// The largest marker's size in pixels: the profile's axes leave room for
// half of it and a pixel beyond the data, so that no marker is cut at the
// plot area's edge.
constexpr int kFluidMarker = 11;
constexpr int kNodeMarker = 8;
constexpr double kMarkerRoom = kFluidMarker / 2.0 + 2;

const QString kTemperatureTitle = QStringLiteral("T, град. Цельсия");

// One colour per quantity across both charts: the computed profile, its
// nodes' markers (hollow), the fluids, and each node of the history. The
// exact solution of a quantity is dashed in its colour.
const QColor kProfileColor(0x1f, 0x6f, 0xb4);
const QColor kFluidColor(0x2c, 0xa0, 0x2c);
const QColor kHistoryColors[kMaxHistoryNodes] = {
    QColor(0xd6, 0x27, 0x28), QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd),
    QColor(0x8c, 0x56, 0x4b), QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf)};

QString Number(double v) {
    return QString::number(v, 'g', 6);
}

template <class Series> Series* AddSeries(QChart* chart, const QString& name) {
    auto* series = new Series(chart);
    series->setName(name);
    chart->addSeries(series);
    for (QAbstractAxis* axis : chart->axes())
        series->attachAxis(axis);
    return series;
}

QChart* MakeChart(const QString& title, const QString& xTitle, Qt::Alignment legendSide) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->legend()->setAlignment(legendSide);
    // A line's entry shows the line, dashed or not; a marker's its shape.
    chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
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

// A series takes new points only when they differ from those it has: every
// replacement lays the line out again (its stroke, for the mouse) and
// repaints the chart's plot area.
void SetPoints(QXYSeries* series, const QList<QPointF>& points) {
    if (series->count() == points.size() && series->points() == points)
        return;
    series->replace(points);
}

// A chart's title is set only when it changes: a new title lays the whole
// chart out again, its axes' labels included.
void SetTitle(QChart* chart, const QString& title) {
    if (chart->title() != title)
        chart->setTitle(title);
}

// Sets a curve's pieces: the lines beyond those in use are emptied, new ones
// made like the first. A piece whose points are those it has keeps them, so
// a frame lays out only the lines that changed.
void SetPieces(QChart* chart, QList<QLineSeries*>& lines, const QList<QList<QPointF>>& pieces) {
    while (lines.size() < pieces.size()) {
        auto* line = AddSeries<QLineSeries>(chart, lines.front()->name());
        line->setPen(lines.front()->pen());
        line->setVisible(lines.front()->isVisible());
        lines.append(line);
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        SetPoints(lines[i], i < pieces.size() ? pieces[i] : QList<QPointF>());
    }
}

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

    BuildProfileChart();
    BuildHistoryChart();
    BuildPicture();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture_, 1);
    layout->addLayout(BuildTools());
    layout->addLayout(BuildButtons());
    resize(900, 520);
    ShowResult(nullptr, {});
}

void TPlotWindow::BuildProfileChart() {
    ProfileChart =
        MakeChart(QStringLiteral("Профиль температуры"), QStringLiteral("x, мм"), Qt::AlignBottom);
    ComputedProfile = AddSeries<QLineSeries>(ProfileChart, QStringLiteral("Расчет"));
    ComputedProfile->setPen(SolidPen(kProfileColor));
    // Short names: the legend under the profile is one row, and at the
    // window's smallest a longer one was cut ("Точное р…").
    ExactProfileSeries = AddSeries<QLineSeries>(ProfileChart, QStringLiteral("Точное"));
    ExactProfileSeries->setPen(DashedPen(kProfileColor));
    ExactProfilePieces = {ExactProfileSeries};
    // The nodes in the profile's colour but hollow, over the lines.
    ComputedNodes = AddSeries<QScatterSeries>(ProfileChart, QStringLiteral("Узлы"));
    ComputedNodes->setColor(Qt::white);
    ComputedNodes->setBorderColor(kProfileColor);
    ComputedNodes->setPen(QPen(kProfileColor, 2));
    ComputedNodes->setMarkerSize(kNodeMarker);
    Fluids = AddSeries<QScatterSeries>(ProfileChart, QStringLiteral("Жидкости"));
    Fluids->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    Fluids->setColor(kFluidColor);
    Fluids->setBorderColor(kFluidColor);
    Fluids->setMarkerSize(kFluidMarker);
}

void TPlotWindow::BuildHistoryChart() {
    // The history's legend lists its nodes and their exact solutions down
    // its right side, where up to a dozen entries fit.
    HistoryChart =
        MakeChart(QStringLiteral("История температуры"), QStringLiteral("t, сек"), Qt::AlignRight);
    timeAxis_ = ValueAxis(HistoryChart, Qt::Horizontal);
    logTimeAxis_ = new QLogValueAxis(this);
    logTimeAxis_->setTitleText(QStringLiteral("t, сек (лог. шкала)"));
    logTimeAxis_->setLabelFormat(QStringLiteral("%g"));
    logTimeAxis_->setBase(10);
    for (int k = 0; k < kMaxHistoryNodes; ++k) {
        computedPool_ << AddSeries<QLineSeries>(HistoryChart, QString());
        computedPool_.back()->setPen(SolidPen(kHistoryColors[k]));
        auto* exact = AddSeries<QLineSeries>(HistoryChart, QString());
        exact->setPen(DashedPen(kHistoryColors[k]));
        exactPool_.append({exact});
    }
    for (QChart* chart : {ProfileChart, HistoryChart})
        for (QAbstractAxis* axis : chart->axes())
            KeepRoundTicks(qobject_cast<QValueAxis*>(axis));
    // The room kept for the markers is in pixels: it follows the plot
    // area's size, once the chart's layout has settled.
    connect(ProfileChart, &QChart::plotAreaChanged, this, [this](const QRectF& area) {
        if (std::abs(area.width() - fittedArea_.width()) < 1 &&
            std::abs(area.height() - fittedArea_.height()) < 1)
            return;
        QMetaObject::invokeMethod(this, &TPlotWindow::FitProfile, Qt::QueuedConnection);
    });
}

void TPlotWindow::BuildPicture() {
    picture_ = new QWidget(this);
    picture_->setObjectName(QStringLiteral("PlotPicture"));
    picture_->setAutoFillBackground(true);
    auto* charts = new QHBoxLayout;
    profileView_ = new PlotView(ProfileChart, picture_, &paintNs_);
    historyView_ = new PlotView(HistoryChart, picture_, &paintNs_);
    for (PlotView* view : {profileView_, historyView_}) {
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumSize(360, 320);
        view->onWhole = [this] { WholePicture(); };
        charts->addWidget(view);
    }
    profileView_->setObjectName(QStringLiteral("ProfileView"));
    historyView_->setObjectName(QStringLiteral("HistoryView"));
    DeviationLabel = new QLabel(picture_);
    DeviationLabel->setObjectName(QStringLiteral("DeviationLabel"));
    DeviationLabel->setWordWrap(true);
    DeviationLabel->setContentsMargins(8, 2, 8, 4);
    auto* pictureLayout = new QVBoxLayout(picture_);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    pictureLayout->addLayout(charts, 1);
    pictureLayout->addWidget(DeviationLabel);
}

// The whole picture's button (in the row of buttons), the history's nodes
// and the logarithmic time axis, in the order the keyboard visits them.
QHBoxLayout* TPlotWindow::BuildTools() {
    WholeButton = new QPushButton(QStringLiteral("Весь график"), this);
    WholeButton->setToolTip(QStringLiteral(
        "Оба графика целиком (Home). Увеличение: выделить область левой кнопкой мыши или "
        "колесо; сдвиг: правой кнопкой или стрелками"));
    connect(WholeButton, &QPushButton::clicked, this, &TPlotWindow::WholePicture);
    LogTimeBox = new QCheckBox(QStringLiteral("Логарифмическая шкала времени"), this);
    LogTimeBox->setToolTip(QStringLiteral("Момент t = 0 на ней не показывается"));
    connect(LogTimeBox, &QCheckBox::toggled, this, &TPlotWindow::SetLogTime);
    auto* nodesLabel = new QLabel(QStringLiteral("Узлы истории:"), this);
    NodesEdit = new QLineEdit(this);
    NodesEdit->setObjectName(QStringLiteral("NodesEdit"));
    NodesEdit->setPlaceholderText(QStringLiteral("0, N/2, N"));
    NodesEdit->setToolTip(
        QStringLiteral("До %1 чисел через пробел или точку с запятой; пусто: поверхности и "
                       "середина. Действует со следующего расчета")
            .arg(kMaxHistoryNodes));
    nodesLabel->setBuddy(NodesEdit);
    NodeUnitBox = new QComboBox(this);
    NodeUnitBox->setObjectName(QStringLiteral("NodeUnitBox"));
    NodeUnitBox->addItems({QStringLiteral("номера узлов"), QStringLiteral("глубины, мм")});
    if (const auto settings = ProgramSettings())
        savedChoice_ = LoadNodeChoice(*settings);
    NodesEdit->setText(savedChoice_.text);
    NodeUnitBox->setCurrentIndex(savedChoice_.unit == NodeChoice::Unit::Depth ? 1 : 0);
    connect(NodesEdit, &QLineEdit::editingFinished, this, &TPlotWindow::ChoiceEdited);
    connect(NodeUnitBox, &QComboBox::currentIndexChanged, this, &TPlotWindow::ChoiceEdited);
    auto* tools = new QHBoxLayout;
    tools->addWidget(nodesLabel);
    tools->addWidget(NodesEdit, 1);
    tools->addWidget(NodeUnitBox);
    tools->addSpacing(12);
    tools->addWidget(LogTimeBox);
    return tools;
}

// The whole picture and the pictures saved.
QHBoxLayout* TPlotWindow::BuildButtons() {
    SavePngButton = new QPushButton(QStringLiteral("Сохранить PNG..."), this);
    SaveSvgButton = new QPushButton(QStringLiteral("Сохранить SVG..."), this);
    connect(SavePngButton, &QPushButton::clicked, this, &TPlotWindow::SavePng);
    connect(SaveSvgButton, &QPushButton::clicked, this, &TPlotWindow::SaveSvg);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(WholeButton);
    buttons->addStretch(1);
    buttons->addWidget(SavePngButton);
    buttons->addWidget(SaveSvgButton);
    return buttons;
}

TPlotWindow::~TPlotWindow() = default;

QChartView* TPlotWindow::ProfileView() const {
    return profileView_;
}

QChartView* TPlotWindow::HistoryView() const {
    return historyView_;
}

int TPlotWindow::ProfileColumns() const {
    return std::max(100, static_cast<int>(ProfileChart->plotArea().width()));
}

NodeChoice TPlotWindow::HistoryNodeChoice() const {
    return savedChoice_;
}

void TPlotWindow::ChoiceEdited() {
    NodeChoice choice;
    choice.unit =
        NodeUnitBox->currentIndex() == 1 ? NodeChoice::Unit::Depth : NodeChoice::Unit::Node;
    choice.text = NodesEdit->text().trimmed();
    if (choice == savedChoice_)
        return;
    runCommand_([&] {
        QString error;
        if (!ParseNodeChoice(choice, &error))
            Fail(error.toStdString());
        if (const auto settings = ProgramSettings())
            SaveNodeChoice(*settings, choice);
        savedChoice_ = choice;
    });
}

void TPlotWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Home) {
        WholePicture();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TPlotWindow::WholePicture() {
    profileView_->Whole();
    historyView_->Whole();
    FitAxes();
}

void TPlotWindow::StartRun(const TInputData& input, const ExactSolution& exact,
                           const std::vector<std::int32_t>& nodes) {
    input_ = input;
    exact_ = exact;
    series_.Start(nodes, input.H, input.N, exact);
    const std::int32_t n = input.N;
    const auto count = static_cast<qsizetype>(nodes.size());
    computedPoints_ = QList<QList<QPointF>>(count);
    exactPoints_ = QList<QList<QPointF>>(count);
    for (int k = 0; k < kMaxHistoryNodes; ++k) {
        QString name;
        if (k < count) {
            // Before any calculation the legend names the nodes by their
            // places.
            const std::int32_t node = nodes[static_cast<std::size_t>(k)];
            name = n > 0    ? QStringLiteral("T[%1]").arg(node)
                   : k == 0 ? QStringLiteral("T[0]")
                   : k == 1 ? QStringLiteral("T[N/2]")
                            : QStringLiteral("T[N]");
        }
        computedPool_[k]->setName(name);
        computedPool_[k]->clear();
        computedPool_[k]->setVisible(k < count);
        // The exact curve's entry stands right under its node's, in the same
        // colour, dashed: a short name leaves the history its width.
        for (QLineSeries* piece : exactPool_[k]) {
            piece->setName(QStringLiteral("точное"));
            piece->clear();
            piece->setVisible(k < count);
        }
    }
    PublishLines();
    // A cylinder's or a sphere's profile runs over r from R; a solid one has
    // no fluid at the axis or the centre.
    const double origin = Origin();
    QList<QPointF> fluids{{origin, input.Tf1}, {origin + input.H, input.Tf2}};
    if (IsSolid(input.body, input.R))
        fluids.removeFirst();
    SetPoints(Fluids, fluids);
    ValueAxis(ProfileChart, Qt::Horizontal)
        ->setTitleText(input.body == Body::Plate ? QStringLiteral("x, мм")
                                                 : QStringLiteral("r, мм"));
}

void TPlotWindow::ShowProfile(double time, std::span<const double> T) {
    SetPoints(ComputedProfile, ProfilePoints(T, input_.H, ProfileColumns(), Origin()));
    SetPoints(ComputedNodes,
              T.size() <= kMarkedNodes + 1 ? ComputedProfile->points() : QList<QPointF>());
    ComputedNodes->setVisible(T.size() <= kMarkedNodes + 1);
    SetPieces(ProfileChart, ExactProfilePieces,
              exact_ ? LinePieces(ExactProfile(exact_, time, input_.H, kExactSamples, Origin()))
                     : QList<QList<QPointF>>());
    SetTitle(ProfileChart, QStringLiteral("Профиль температуры, t = %1 сек").arg(Number(time)));
}

void TPlotWindow::AppendHistory(const PlotHistory& history) {
    const std::size_t from = series_.Append(history);
    if (from < series_.History().size())
        AddHistoryPoints(from);
}

void TPlotWindow::AddHistoryPoints(std::size_t from) {
    const std::size_t count = series_.History().nodes.size();
    const bool log = LogTimeBox->isChecked();
    std::vector<SeriesPoint> computed;
    std::vector<SeriesPoint> exact;
    for (std::size_t k = 0; k < count; ++k) {
        const auto q = static_cast<qsizetype>(k);
        computed.clear();
        exact.clear();
        series_.AddPoints(k, from, log, computed, exact);
        for (const SeriesPoint& p : computed)
            computedPoints_[q].append({p.time, p.value});
        for (const SeriesPoint& p : exact)
            exactPoints_[q].append({p.time, p.value});
        // A series lays out and strokes its whole line again for every point
        // appended to it: the new points go in as one replacement of each
        // line, so a history of a hundred snapshots costs one layout, not a
        // hundred.
        SetPoints(computedPool_[q], computedPoints_[q]);
        SetPieces(HistoryChart, exactPool_[q], LinePieces(exactPoints_[q]));
    }
    PublishLines();
}

void TPlotWindow::PublishLines() {
    const auto count = static_cast<qsizetype>(series_.History().nodes.size());
    ComputedHistory = computedPool_.mid(0, count);
    ExactHistoryPieces = exactPool_.mid(0, count);
    ExactHistory.clear();
    for (const QList<QLineSeries*>& pieces : ExactHistoryPieces)
        ExactHistory << pieces.front();
}

void TPlotWindow::SetLogTime(bool on) {
    QAbstractAxis* from = on ? static_cast<QAbstractAxis*>(timeAxis_) : logTimeAxis_;
    QAbstractAxis* to = on ? static_cast<QAbstractAxis*>(logTimeAxis_) : timeAxis_;
    if (HistoryChart->axes(Qt::Horizontal).contains(from)) {
        HistoryChart->removeAxis(from);
        from->setParent(this);
    }
    HistoryChart->addAxis(to, Qt::AlignBottom);
    for (QAbstractSeries* series : HistoryChart->series())
        series->attachAxis(to);
    historyView_->Whole();
    for (auto& points : computedPoints_)
        points.clear();
    for (auto& points : exactPoints_)
        points.clear();
    AddHistoryPoints(0);
    FitHistory();
    UpdateLegends();
}

void TPlotWindow::FitAxes() {
    FitProfile();
    FitHistory();
}

void TPlotWindow::FitProfile() {
    if (profileView_->Zoomed())
        return;
    // Room for the markers at the faces and the extremes: half a marker and
    // a pixel beyond the data on every side.
    const QRectF area = ProfileChart->plotArea();
    fittedArea_ = area;
    const double width = std::max(area.width(), 4 * kMarkerRoom);
    const double height = std::max(area.height(), 4 * kMarkerRoom);
    const double h = input_.H > 0 ? input_.H : 1;
    const double padX = kMarkerRoom * h / (width - 2 * kMarkerRoom);
    auto [lo, hi] = YRange(ProfileChart);
    if (lo <= hi) {
        const double padY = kMarkerRoom * std::max(hi - lo, 1e-300) / (height - 2 * kMarkerRoom);
        lo -= padY;
        hi += padY;
    }
    SetRoundY(ValueAxis(ProfileChart, Qt::Vertical), lo, hi);
    SetRoundRange(ValueAxis(ProfileChart, Qt::Horizontal), Origin() - padX, Origin() + h + padX);
}

void TPlotWindow::FitHistory() {
    if (historyView_->Zoomed())
        return;
    const auto [lo, hi] = YRange(HistoryChart);
    SetRoundY(ValueAxis(HistoryChart, Qt::Vertical), lo, hi);
    const std::vector<double>& times = series_.History().times;
    double end = times.empty() ? 0 : times.back();
    // A running calculation's history is drawn on the time axis of its whole
    // duration, which then stays as it is from frame to frame.
    if (live_)
        end = std::max(end, input_.t1);
    if (!LogTimeBox->isChecked()) {
        SetRoundRange(timeAxis_, 0, end);
        return;
    }
    // As many labels as there is room for side by side, the widest being
    // like 1e+300.
    const QFontMetricsF metrics(logTimeAxis_->labelsFont());
    const double room =
        metrics.horizontalAdvance(QStringLiteral("1e+300")) + 2 * metrics.averageCharWidth();
    const int most = std::max(2, static_cast<int>(HistoryChart->plotArea().width() / room));
    const LogRange range = LogTimeRange(times, end, most);
    if (logTimeAxis_->base() != range.base)
        logTimeAxis_->setBase(range.base);
    if (logTimeAxis_->min() != range.min || logTimeAxis_->max() != range.max)
        logTimeAxis_->setRange(range.min, range.max);
}

void TPlotWindow::UpdateLegends() {
    // Only the curves drawn have an entry; of a curve in pieces, its first.
    // (A marker reads as hidden while its legend waits for a layout, so the
    // state set last is kept here; a marker is set only when it changes.)
    const auto show = [this](QChart* chart, QAbstractSeries* series, bool visible) {
        const auto known = legendShown_.find(series);
        if (known != legendShown_.end() && known.value() == visible)
            return;
        legendShown_[series] = visible;
        for (QLegendMarker* marker : chart->legend()->markers(series))
            marker->setVisible(visible);
        // The legend's size follows its entries only when asked to (a
        // legend beside the plot opened empty would stay a sliver).
        if (QGraphicsLayout* layout = chart->legend()->layout())
            layout->invalidate();
    };
    const auto drawn = [](QXYSeries* series) { return series->isVisible() && series->count() > 0; };
    for (QXYSeries* series :
         {static_cast<QXYSeries*>(ComputedProfile), static_cast<QXYSeries*>(ComputedNodes),
          static_cast<QXYSeries*>(Fluids)})
        show(ProfileChart, series, drawn(series));
    const auto anyDrawn = [&](const QList<QLineSeries*>& pieces) {
        return std::any_of(pieces.begin(), pieces.end(), drawn);
    };
    for (qsizetype i = 0; i < ExactProfilePieces.size(); ++i)
        show(ProfileChart, ExactProfilePieces[i], i == 0 && anyDrawn(ExactProfilePieces));
    for (int k = 0; k < kMaxHistoryNodes; ++k) {
        show(HistoryChart, computedPool_[k], drawn(computedPool_[k]));
        const QList<QLineSeries*>& pieces = exactPool_[k];
        for (qsizetype i = 0; i < pieces.size(); ++i)
            show(HistoryChart, pieces[i], i == 0 && anyDrawn(pieces));
    }
}

void TPlotWindow::ShowResult(const SharedResult& result, const ExactSolution& exact,
                             std::optional<int> outsideRow, int liveRun) {
    // The end of the run the live frames showed goes on from them: its
    // history up to the last frame is drawn already, and its exact values
    // (thousands of evaluations of the series) computed.
    const bool goesOn = result && liveRun != 0 && liveRun == liveRun_ && live_ &&
                        result->plotHistory.nodes == series_.History().nodes &&
                        result->plotHistory.size() >= series_.History().size();
    live_ = false;
    stoppedRun_ = 0;
    if (!result) {
        StartRun(TInputData{}, {}, {0, 0, 0});
        ComputedProfile->clear();
        ComputedNodes->clear();
        SetPieces(ProfileChart, ExactProfilePieces, {});
        Fluids->clear();
        SetTitle(ProfileChart, QStringLiteral("Профиль температуры"));
        DeviationLabel->setText(QStringLiteral("Расчет еще не выполнялся."));
        FitAxes();
        UpdateLegends();
        return;
    }
    liveRun_ = 0;
    if (!goesOn)
        StartRun(result->input, exact, result->plotHistory.nodes);
    const double end = result->EndTime();
    ShowProfile(end, result->T);
    AppendHistory(result->plotHistory);
    const std::optional<Deviation> d =
        LargestDeviation(result->T, result->input.H, end, exact, kDeviationNodes);
    if (!d) {
        QString text = QStringLiteral("Точное решение для этих исходных данных не определено");
        if (outsideRow && *outsideRow >= 0 && *outsideRow < kRowCount) {
            // The row's label without its colon: "alfa1", "H, мм".
            QString label = QString::fromUtf8(
                kRowLabels[static_cast<std::size_t>(*outsideRow)].data(),
                qsizetype(kRowLabels[static_cast<std::size_t>(*outsideRow)].size()));
            if (label.endsWith(u':'))
                label.chop(1);
            text += QStringLiteral(": значение \"%1\" выходит за пределы модели").arg(label);
        } else if (result->input.body != Body::Plate) {
            // A cylinder's or a sphere's: its inner radius, or a time before
            // the series and any short-time form answer.
            if (const auto reason = ExactNoValueReason(result->input, end))
                text += QStringLiteral(": ") + QString::fromStdString(*reason);
        }
        DeviationLabel->setText(text + u'.');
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
    FitAxes();
    UpdateLegends();
}

void TPlotWindow::ShowLive(int run, const TInputData& input, const ExactSolution& exact,
                           double time, std::span<const double> T, const PlotHistory& history) {
    QElapsedTimer clock;
    clock.start();
    // Another run than the last one shown (a new one, or an outer one going
    // on after a nested one) draws its history from the start.
    const PlotHistory& shown = series_.History();
    if (run != liveRun_ || history.size() < shown.size() || history.nodes != shown.nodes) {
        StartRun(input, exact, history.nodes);
        liveRun_ = run;
    }
    live_ = true;
    liveTime_ = time;
    stoppedRun_ = 0;
    ShowProfile(time, T);
    AppendHistory(history);
    DeviationLabel->setText(
        QStringLiteral("Идет расчет: t = %1 сек из %2.").arg(Number(time), Number(input.t1)));
    FitAxes();
    UpdateLegends();
    // The charts lay out what changed now rather than in the next event
    // pass, so that the frame's cost counts it.
    for (QChart* chart : {ProfileChart, HistoryChart})
        if (QGraphicsLayout* layout = chart->layout())
            layout->activate();
    ++LiveFrames;
    // The last frame's cost: what this call took and what the pictures since
    // the frame before took.
    lastFrameNs_ = clock.nsecsElapsed() + paintNs_;
    paintNs_ = 0;
}

void TPlotWindow::ShowStopped(int run) {
    if (!live_ || run != liveRun_ || stoppedRun_ == run)
        return;
    stoppedRun_ = run;
    DeviationLabel->setText(QStringLiteral("Расчет прерван на t = %1 сек из %2.")
                                .arg(Number(liveTime_), Number(input_.t1)));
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
        SavePictureFile(dialog.FileName, picture_, encode);
    });
}
