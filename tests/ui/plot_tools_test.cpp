// The plot window as a tool, driven as a user drives it (mouse and keys on
// the real widgets): zoom and back, the history's nodes, the logarithmic
// time axis, the colours, the pieces of a curve with a gap, the legends,
// where the window opens; a live plot that follows the run by the clock;
// and the rules behind them: which snapshots are the tables', the pieces
// of a line, the window's place, the reading of a node choice.

#include "ui_test_support.h"

#include "ui/plot_axes.h"
#include "ui/plot_data.h"
#include "ui/plot_nodes.h"
#include "ui/plot_placement.h"
#include "ui/plot_window.h"

#include "core/history.h"
#include "core/solver.h"
#include "core/solver/tuning.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPushButton>
#include <QScatterSeries>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

Q_DECLARE_METATYPE(QRect)

namespace {

bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameHistory(const std::vector<HistorySample>& a, const std::vector<HistorySample>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!SameBits(a[i].time, b[i].time) || !SameBits(a[i].T0, b[i].T0) ||
            !SameBits(a[i].Tmid, b[i].Tmid) || !SameBits(a[i].TN, b[i].TN))
            return false;
    return true;
}

QValueAxis* Axis(QChart* chart, Qt::Orientation orientation) {
    return qobject_cast<QValueAxis*>(chart->axes(orientation).value(0));
}

// A legend shows its entries once it has been laid out.
bool LegendShows(QChart* chart, QAbstractSeries* series) {
    QCoreApplication::processEvents();
    const QList<QLegendMarker*> markers = chart->legend()->markers(series);
    return !markers.isEmpty() && markers.front()->isVisible();
}

// The points of a line, all of them there (no NaN).
bool Whole(const QList<QPointF>& points) {
    return std::none_of(points.begin(), points.end(),
                        [](const QPointF& p) { return std::isnan(p.y()); });
}

} // namespace

// Which snapshots are the tables', the pieces of a line, where the plot
// window goes, how a node choice reads.
class PlotRulesTest : public QObject {
    Q_OBJECT

private slots:
    // A run in which extra snapshots are asked for keeps the tables'
    // history, the snapshots not marked as requested, exactly that of the same run
    // without them (RecordHistory, as the command line records it), on one
    // thread and on two, with requests now and then or after every step.
    void tablesHistoryUnchangedByRequests_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<double>("t1");
        QTest::addColumn<bool>("twoThreads");
        QTest::addColumn<int>("every");
        QTest::addColumn<bool>("extras"); // whether a position lasts several steps
        QTest::newRow("one thread, every 7th step") << 20 << 30.0 << false << 7 << true;
        QTest::newRow("one thread, every step") << 20 << 30.0 << false << 1 << true;
        QTest::newRow("one thread, fewer steps than positions") << 4 << 0.5 << false << 1 << false;
        QTest::newRow("two threads, every 3rd step") << 400 << 2.0 << true << 3 << true;
        QTest::newRow("two threads, every step") << 400 << 2.0 << true << 1 << true;
    }
    void tablesHistoryUnchangedByRequests() {
        QFETCH(int, n);
        QFETCH(double, t1);
        QFETCH(bool, twoThreads);
        QFETCH(int, every);
        QFETCH(bool, extras);
        const TInputData in{15, 300, -20, 45.5, 12, 20, 7.8, 0.46, 0.5, t1, n};
        solver_tuning::Tuning tuning = solver_tuning::Production();
        if (twoThreads) {
            tuning.minNodes = 2;
            tuning.roundSteps = 5;
            tuning.minRunUpdates = 0;
        } else {
            tuning.minNodes = std::numeric_limits<std::int32_t>::max();
        }
        std::vector<HistorySample> plain;
        RunObserver recording;
        recording.onSnapshot = RecordHistory(plain);
        const std::vector<double> T0 = solver_tuning::Calculate(in, tuning, recording).T;

        std::vector<HistorySample> tables;
        int snapshots = 0;
        RunControl control;
        long long steps = 0;
        RunObserver observer;
        observer.onStep = [&](const RunProgress&) {
            if (++steps % every == 0)
                control.RequestSnapshot();
        };
        observer.onSnapshot = [&](const RunSnapshot& snapshot) {
            ++snapshots;
            if (!snapshot.requested)
                tables.push_back(SampleOf(snapshot.time, snapshot.T));
        };
        const std::vector<double> T1 = solver_tuning::Calculate(in, tuning, observer, &control).T;
        QVERIFY(T0 == T1);
        QVERIFY(plain.size() >= 2);
        QVERIFY(SameHistory(tables, plain));
        // The requests did bring extra snapshots where a position lasts
        // several steps, and none where every step has a position of its own.
        QVERIFY2(extras ? snapshots > int(plain.size()) + 5 : snapshots == int(plain.size()),
                 qPrintable(QString("%1 of %2").arg(snapshots).arg(plain.size())));
    }

    void linePieces_data() {
        const double gap = std::numeric_limits<double>::quiet_NaN();
        using Points = QList<QPointF>;
        QTest::addColumn<Points>("points");
        QTest::addColumn<QList<Points>>("pieces");
        QTest::newRow("none missing") << Points{{0, 1}, {1, 2}} << QList<Points>{{{0, 1}, {1, 2}}};
        QTest::newRow("gap inside") << Points{{0, 1}, {1, gap}, {2, gap}, {3, 4}, {4, 5}}
                                    << QList<Points>{{{0, 1}}, {{3, 4}, {4, 5}}};
        QTest::newRow("missing at the start")
            << Points{{0, gap}, {1, 2}, {2, 3}} << QList<Points>{{{1, 2}, {2, 3}}};
        QTest::newRow("all missing") << Points{{0, gap}, {1, gap}} << QList<Points>{};
        QTest::newRow("empty") << Points{} << QList<Points>{};
    }
    void linePieces() {
        QFETCH(QList<QPointF>, points);
        QFETCH(QList<QList<QPointF>>, pieces);
        QCOMPARE(LinePieces(points), pieces);
    }

    // The main window as the tests and the program place it (756 x 536 with
    // its frame at 256, 259; the Calculate button, the bar and the time under
    // it at 323..732, 465..500 of its frame) on screens of several sizes.
    void placement_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("before"); // the main window's frame
        QTest::addColumn<QRect>("main");
        QTest::addColumn<QRect>("plot");
        // Whether the plot may cover the main window (clear of the button,
        // the bar and the time).
        QTest::addColumn<bool>("covers");
        const QRect there(256, 259, 756, 536);
        // Room on the right.
        QTest::newRow("2560 x 1400")
            << QRect(0, 0, 2560, 1400) << there << there << QRect(1020, 259, 910, 560) << false;
        // Room for the minimum on the right: narrower, beside it.
        QTest::newRow("1920 x 1080")
            << QRect(0, 0, 1920, 1080) << there << there << QRect(1020, 259, 900, 560) << false;
        QTest::newRow("1900 x 1000")
            << QRect(0, 0, 1900, 1000) << there << there << QRect(1020, 259, 880, 560) << false;
        // Room beside it only once the main window moves: to the left edge,
        // the least way, the plot beside it as wide as the rest allows.
        QTest::newRow("1600 x 1000") << QRect(0, 0, 1600, 1000) << there << QRect(0, 259, 756, 536)
                                     << QRect(764, 259, 836, 560) << false;
        // The same with the main window nearer the right edge: it moves right.
        QTest::newRow("1600 x 1000, main window at x = 700")
            << QRect(0, 0, 1600, 1000) << QRect(700, 259, 756, 536) << QRect(844, 259, 756, 536)
            << QRect(0, 259, 836, 560) << false;
        // No room for both: the main window against the right edge (and up
        // into the screen), the plot at its smallest against the left one,
        // over the grid, clear of the button and the bar.
        QTest::newRow("1366 x 768") << QRect(0, 0, 1366, 768) << there << QRect(610, 232, 756, 536)
                                    << QRect(0, 208, 800, 560) << true;
        QTest::newRow("1280 x 800") << QRect(0, 0, 1280, 800) << there << QRect(524, 259, 756, 536)
                                    << QRect(0, 240, 800, 560) << true;
        // A panel on the left and one at the top, too narrow to keep the
        // button clear: the plot at its smallest against the right edge,
        // never past x = 1279, the main window where it was.
        QTest::newRow("panels") << QRect(64, 32, 1216, 700) << there << there
                                << QRect(480, 172, 800, 560) << true;
    }
    void placement() {
        QFETCH(QRect, available);
        QFETCH(QRect, before);
        QFETCH(QRect, main);
        QFETCH(QRect, plot);
        QFETCH(bool, covers);
        const QRect keep(323, 465, 410, 36);
        const WindowArrangement place =
            ArrangeWindows(available, before, QSize(910, 560), QSize(800, 450), keep);
        QCOMPARE(place.main, main);
        QCOMPARE(place.plot, plot);
        QVERIFY(available.contains(place.plot));
        QCOMPARE(place.plot.intersects(place.main), covers);
        if (place.main != before) {
            QVERIFY(available.contains(place.main));
            QVERIFY(!place.plot.intersects(keep.translated(place.main.topLeft())));
        }
    }

    // The labels of an axis carry the decimals their step needs, and no
    // more: the examples of the header.
    void labelFormat_data() {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("step");
        QTest::addColumn<QString>("format");
        QTest::newRow("whole seconds") << 0.0 << 30.0 << 5.0 << "%.0f";
        QTest::newRow("zoomed") << 18.4 << 18.46 << 0.01 << "%.2f";
        QTest::newRow("t1 = 1e308") << 0.0 << 1e308 << 2e307 << "%.1e";
        QTest::newRow("a million, zoomed") << 1e6 << 1.0005e6 << 100.0 << "%.4e";
        QTest::newRow("below zero") << -50.0 << 350.0 << 50.0 << "%.0f";
        QTest::newRow("nanoseconds") << 0.0 << 5e-9 << 1e-9 << "%.0e";
    }
    void labelFormat() {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, step);
        QFETCH(QString, format);
        QCOMPARE(LabelFormat(min, max, step), format);
    }

    // An axis zoomed anywhere, or over a huge range, is labelled at round
    // steps whose labels all differ and fit side by side, 7 pixels a
    // character and 14 between two: 2 to 7 of them on the history's 230
    // pixels at the window's smallest (before, a zoomed axis asked for
    // labels too wide for their room, and every one of them read "…").
    void fittedTicks_data() {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("pixels");
        QTest::addColumn<double>("step");
        QTest::newRow("the whole run") << 0.0 << 30.0 << 230.0 << 5.0;
        QTest::newRow("zoomed in") << 18.4 << 18.46 << 230.0 << 0.02;
        QTest::newRow("zoomed in, wide") << 18.4 << 18.46 << 600.0 << 0.01;
        QTest::newRow("zoomed deep") << 1000.001 << 1000.002 << 230.0 << 0.0005;
        QTest::newRow("t1 = 1e308") << 0.0 << 1e308 << 230.0 << 5e307;
        QTest::newRow("a nanosecond") << 0.0 << 1e-9 << 230.0 << 5e-10;
        QTest::newRow("temperatures") << -50.0 << 350.0 << 230.0 << 100.0;
    }
    void fittedTicks() {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, pixels);
        QFETCH(double, step);
        const auto room = [](const QString& label) { return 7.0 * label.size() + 14; };
        const AxisTicks ticks = FittedTicks(min, max, pixels, room);
        QCOMPARE(ticks.step, step);
        QStringList labels;
        double widest = 0;
        for (double k = std::ceil(min / ticks.step); k * ticks.step <= max; ++k) {
            labels << QString::asprintf(qPrintable(ticks.format), k * ticks.step);
            widest = std::max(widest, room(labels.back()));
        }
        QVERIFY2(labels.size() >= 2 && labels.size() <= 7, qPrintable(labels.join(' ')));
        QCOMPARE(labels.size(), QSet<QString>(labels.begin(), labels.end()).size());
        QVERIFY2(labels.size() * widest <= pixels, qPrintable(labels.join(' ')));
    }

    // A logarithmic time axis: whole decades, labelled at every one, or at
    // every few where there are more than `most` (t1 = 1e308 drew a line for
    // each of hundreds of decades, and the chart turned grey).
    void logTimeRange_data() {
        QTest::addColumn<QList<double>>("times");
        QTest::addColumn<double>("end");
        QTest::addColumn<int>("most");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("base");
        QTest::newRow("seconds") << QList<double>{0, 0.03, 2} << 400.0 << 8 << 0.01 << 1000.0
                                 << 10.0;
        QTest::newRow("nothing yet") << QList<double>{0} << 0.0 << 8 << 1.0 << 10.0 << 10.0;
        QTest::newRow("t1 = 1e308") << QList<double>{0, 0.001} << 1e308 << 8 << 1e-52
                                    << std::numeric_limits<double>::max() << 1e52;
        QTest::newRow("12 decades, room for 4")
            << QList<double>{0, 0.001} << 1e9 << 4 << 1e-5 << 1e10 << 1e5;
    }
    void logTimeRange() {
        QFETCH(QList<double>, times);
        QFETCH(double, end);
        QFETCH(int, most);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, base);
        const std::vector<double> t(times.begin(), times.end());
        const LogRange range = LogTimeRange(t, end, most);
        QCOMPARE(range.min, min);
        QCOMPARE(range.max, max);
        QCOMPARE(range.base, base);
        // The labels: the powers of the base within the range.
        const double from = std::ceil(std::log(range.min) / std::log(range.base) - 1e-9);
        const double to = std::floor(std::log(range.max) / std::log(range.base) + 1e-9);
        QVERIFY(to - from + 1 <= most);
    }

    void nodeChoice_data() {
        QTest::addColumn<bool>("depth");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QList<int>>("nodes"); // on 300 intervals of a 100 mm plate
        QTest::newRow("empty: faces and middle") << false << "" << true << QList<int>{0, 150, 300};
        QTest::newRow("numbers") << false << "0 7 300" << true << QList<int>{0, 7, 300};
        QTest::newRow("commas, unsorted, repeated")
            << false << "300,7;7 0" << true << QList<int>{0, 7, 300};
        QTest::newRow("beyond N") << false << "5 1000" << true << QList<int>{5, 300};
        QTest::newRow("fraction") << false << "1.5" << false << QList<int>{0, 150, 300};
        QTest::newRow("negative") << false << "-1" << false << QList<int>{0, 150, 300};
        QTest::newRow("word") << false << "x" << false << QList<int>{0, 150, 300};
        QTest::newRow("seven") << false << "1 2 3 4 5 6 7" << false << QList<int>{0, 150, 300};
        QTest::newRow("depths") << true << "0; 2.5, 100" << true << QList<int>{0, 8, 300};
        QTest::newRow("decimal comma") << true << "2,5" << true << QList<int>{8};
        QTest::newRow("depth beyond H") << true << "50 250" << true << QList<int>{150, 300};
    }
    void nodeChoice() {
        QFETCH(bool, depth);
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QList<int>, nodes);
        const NodeChoice choice{depth ? NodeChoice::Unit::Depth : NodeChoice::Unit::Node, text};
        QString error;
        QCOMPARE(ParseNodeChoice(choice, &error).has_value(), valid);
        QCOMPARE(error.isEmpty(), valid);
        const std::vector<std::int32_t> chosen = ChosenNodes(choice, 100, 300);
        QCOMPARE(QList<int>(chosen.begin(), chosen.end()), nodes);
    }
};

class PlotToolsTest : public QObject {
    Q_OBJECT

private:
    CapturedErrors errors_;
    std::unique_ptr<TForm1> form_;

    TPlotWindow* OpenPlot() { return OpenPlotWindow(*form_); }
    void Calculate(const QStringList& sheet) { CalculateSheet(*form_, sheet); }

    static QPoint PlotPoint(QChartView* view, double fx, double fy) {
        const QRectF area = view->chart()->plotArea();
        return view->mapFromScene(view->chart()->mapToScene(
            QPointF(area.left() + fx * area.width(), area.top() + fy * area.height())));
    }

private slots:
    void init() {
        errors_.clear();
        {
            auto settings = ProgramSettings();
            settings->clear();
        }
        form_ = MakeShownForm(&errors_);
    }
    void cleanup() { form_.reset(); }

    // A rectangle dragged with the left button zooms into it, the wheel
    // around the pointer, the right button held pans; a live run keeps the
    // view the user chose; the button and Home bring the whole picture back.
    void zoomAndBack() {
        Calculate(LongSheet());
        TPlotWindow* plot = OpenPlot();
        QTest::qWait(20); // the axes fitted to the plot area's final size
        QChartView* view = plot->ProfileView();
        QValueAxis* x = Axis(plot->ProfileChart, Qt::Horizontal);
        QValueAxis* y = Axis(plot->ProfileChart, Qt::Vertical);
        const double xMin = x->min(), xMax = x->max(), yMin = y->min(), yMax = y->max();

        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, PlotPoint(view, 0.1, 0.2));
        QTest::mouseMove(view->viewport(), PlotPoint(view, 0.3, 0.5));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, PlotPoint(view, 0.3, 0.5));
        QVERIFY(x->max() - x->min() < 0.3 * (xMax - xMin));
        QVERIFY(x->min() > xMin);
        QVERIFY(y->max() - y->min() < 0.4 * (yMax - yMin));
        const double zoomedMin = x->min();

        // Panned to the right by dragging to the left.
        QTest::mousePress(view->viewport(), Qt::RightButton, {}, PlotPoint(view, 0.6, 0.5));
        QMouseEvent move(QEvent::MouseMove, PlotPoint(view, 0.4, 0.5),
                         view->viewport()->mapToGlobal(PlotPoint(view, 0.4, 0.5)), Qt::NoButton,
                         Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, PlotPoint(view, 0.4, 0.5));
        QVERIFY(x->min() > zoomedMin);

        // A new run goes on under the zoomed view; the history refits.
        const double panMin = x->min(), panMax = x->max();
        QStringList sheet = LongSheet();
        sheet[9] = "800";
        Calculate(sheet);
        QCOMPARE(x->min(), panMin);
        QCOMPARE(x->max(), panMax);
        QCOMPARE(Axis(plot->HistoryChart, Qt::Horizontal)->max(), form_->LastResult()->EndTime());

        plot->WholeButton->click();
        QTest::qWait(20);
        QCOMPARE(x->min(), xMin);
        QCOMPARE(x->max(), xMax);

        // Three notches of the wheel in, then Home.
        QWheelEvent wheel(PlotPoint(view, 0.5, 0.5), view->viewport()->mapToGlobal(QPoint()),
                          QPoint(), QPoint(0, 360), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(view->viewport(), &wheel);
        QVERIFY(std::abs((x->max() - x->min()) / (xMax - xMin) - 0.512) < 0.01);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Home);
        QTest::qWait(20);
        QCOMPARE(x->min(), xMin);
        QCOMPARE(x->max(), xMax);
        QCOMPARE(errors_, CapturedErrors());
    }

    // The nodes typed into the window are those the next run's history
    // follows, with their values at every snapshot; the tables keep the
    // faces and the middle; the choice outlives the window.
    void historyNodes() {
        TPlotWindow* plot = OpenPlot();
        plot->NodesEdit->setFocus();
        QTest::keyClicks(plot->NodesEdit, "0 7; 300");
        QTest::keyClick(plot->NodesEdit, Qt::Key_Return);
        QCOMPARE(errors_, CapturedErrors());
        Calculate(LongSheet());
        const SharedResult result = form_->LastResult();
        QCOMPARE(plot->ComputedHistory.size(), 3);
        QCOMPARE(plot->ComputedHistory[1]->name(), QString("T[7]"));
        QCOMPARE(plot->ExactHistory[1]->name(), QString("точное"));
        const QList<QPointF> seven = plot->ComputedHistory[1]->points();
        QCOMPARE(seven.size(), qsizetype(result->plotHistory.size()));
        QCOMPARE(seven.back(), QPointF(result->EndTime(), result->T[7]));
        QCOMPARE(result->history.back().Tmid, result->T[150]);

        // Depths in mm: two nodes; the legend has two lines and their exact
        // ones.
        plot->NodeUnitBox->setCurrentIndex(1);
        plot->NodesEdit->clear();
        QTest::keyClicks(plot->NodesEdit, "50 100");
        QTest::keyClick(plot->NodesEdit, Qt::Key_Return);
        Calculate(LongSheet());
        QCOMPARE(plot->ComputedHistory.size(), 2);
        QCOMPARE(plot->ComputedHistory[0]->name(), QString("T[150]"));
        int entries = 0;
        for (QLegendMarker* marker : plot->HistoryChart->legend()->markers())
            entries += marker->isVisible();
        QCOMPARE(entries, 4);

        // Remembered for the next start of the program.
        form_ = MakeShownForm(&errors_);
        plot = OpenPlot();
        QCOMPARE(plot->NodesEdit->text(), QString("50 100"));
        QCOMPARE(plot->NodeUnitBox->currentIndex(), 1);
        Calculate(LongSheet());
        QCOMPARE(plot->ComputedHistory.size(), 2);

        // A choice that cannot be read is an error and is not kept.
        plot->NodesEdit->clear();
        QTest::keyClicks(plot->NodesEdit, "1 x");
        QTest::keyClick(plot->NodesEdit, Qt::Key_Return);
        QCOMPARE(errors_.size(), 1);
        QVERIFY(errors_[0].second.startsWith("Узлы истории: ожидаются до 6 глубин в мм"));
        QCOMPARE(LoadNodeChoice(*ProgramSettings()).text, QString("50 100"));
    }

    // One colour per quantity across both charts; each exact line dashed in
    // its computed line's colour, with a legend entry of its own; the nodes
    // hollow markers, apart from the line.
    void colours() {
        TPlotWindow* plot = OpenPlot();
        Calculate(SmallSheet());
        QList<QColor> quantities{plot->ComputedProfile->pen().color(), plot->Fluids->color()};
        QCOMPARE(plot->ExactProfileSeries->pen().color(), quantities[0]);
        QCOMPARE(plot->ExactProfileSeries->pen().style(), Qt::DashLine);
        QCOMPARE(plot->ComputedProfile->pen().style(), Qt::SolidLine);
        QVERIFY(LegendShows(plot->ProfileChart, plot->ExactProfileSeries));
        QCOMPARE(plot->ComputedNodes->borderColor(), quantities[0]);
        QVERIFY(plot->ComputedNodes->color() != quantities[0]);
        QCOMPARE(plot->HistoryChart->legend()->markerShape(), QLegend::MarkerShapeFromSeries);
        for (qsizetype k = 0; k < plot->ComputedHistory.size(); ++k) {
            const QColor c = plot->ComputedHistory[k]->pen().color();
            QCOMPARE(plot->ExactHistory[k]->pen().color(), c);
            QCOMPARE(plot->ExactHistory[k]->pen().style(), Qt::DashLine);
            QVERIFY(LegendShows(plot->HistoryChart, plot->ExactHistory[k]));
            quantities << c;
        }
        for (qsizetype i = 0; i < quantities.size(); ++i)
            for (qsizetype j = i + 1; j < quantities.size(); ++j)
                QVERIFY2(quantities[i] != quantities[j], qPrintable(quantities[i].name()));
    }

    // The logarithmic time axis: switched on with the check box, it shows
    // every point after t = 0 (t = 0 it cannot), from the decade of the
    // first; switched off, the linear axis and t = 0 come back.
    void logTimeAxis() {
        TPlotWindow* plot = OpenPlot();
        Calculate(LongSheet());
        const SharedResult result = form_->LastResult();
        const qsizetype count = plot->ComputedHistory[0]->count();
        QTest::mouseClick(plot->LogTimeBox, Qt::LeftButton, {},
                          QPoint(8, plot->LogTimeBox->height() / 2));
        QVERIFY(plot->LogTimeBox->isChecked());
        auto* log = qobject_cast<QLogValueAxis*>(plot->HistoryChart->axes(Qt::Horizontal).value(0));
        QVERIFY(log != nullptr);
        QCOMPARE(plot->HistoryChart->axes(Qt::Horizontal).size(), 1);
        for (QAbstractSeries* s : plot->HistoryChart->series())
            QVERIFY(s->attachedAxes().contains(log));
        QCOMPARE(plot->ComputedHistory[0]->count(), count - 1);
        const double first = plot->ComputedHistory[0]->at(0).x();
        QCOMPARE(first, result->plotHistory.times[1]);
        QVERIFY(log->min() <= first && log->min() > first / 10);
        QVERIFY(log->max() >= result->EndTime());
        // A run with the box on.
        Calculate(SmallSheet());
        QVERIFY(plot->ComputedHistory[0]->at(0).x() > 0);

        QTest::mouseClick(plot->LogTimeBox, Qt::LeftButton, {},
                          QPoint(8, plot->LogTimeBox->height() / 2));
        QVERIFY(Axis(plot->HistoryChart, Qt::Horizontal) != nullptr);
        QCOMPARE(plot->ComputedHistory[0]->at(0).x(), 0.0);
    }

    // A curve without some of its points is drawn as pieces, none joined
    // across the gap, and listed once in the legend; a curve with no point
    // at all is not listed.
    void gapsAndLegend() {
        Calculate(LongSheet());
        const SharedResult result = form_->LastResult();
        TPlotWindow* plot = OpenPlot();
        const double from = result->EndTime() * 0.2;
        const double to = result->EndTime() * 0.4;
        const ExactSolution gappy = [&](double time, double x) -> std::optional<double> {
            if (time > from && time < to)
                return std::nullopt;
            if (time == result->EndTime() && x > 50)
                return std::nullopt;
            return 20.0 + x;
        };
        plot->ShowResult(result, gappy);
        const QList<QLineSeries*> pieces = plot->ExactHistoryPieces[0];
        QList<QList<QPointF>> drawn;
        for (QLineSeries* piece : pieces)
            if (piece->count() > 0)
                drawn << piece->points();
        QCOMPARE(drawn.size(), 2);
        QVERIFY(drawn[0].back().x() <= from && drawn[1].front().x() >= to);
        qsizetype points = 0;
        for (const auto& piece : drawn) {
            QVERIFY(Whole(piece));
            points += piece.size();
        }
        std::size_t expected = 0;
        for (const double t : result->plotHistory.times)
            expected += !(t > from && t < to);
        QCOMPARE(points, qsizetype(expected));
        int listed = 0;
        for (QLineSeries* piece : pieces) {
            listed += LegendShows(plot->HistoryChart, piece);
        }
        QCOMPARE(listed, 1);
        // The profile's exact line stops at the middle.
        QVERIFY(plot->ExactProfileSeries->points().back().x() <= 50);
        QVERIFY(LegendShows(plot->ProfileChart, plot->ExactProfileSeries));

        plot->ShowResult(result, [](double, double) { return std::optional<double>(); });
        for (QLineSeries* piece : plot->ExactProfilePieces) {
            QCOMPARE(piece->count(), 0);
            QVERIFY(!LegendShows(plot->ProfileChart, piece));
        }
        for (const auto& curve : plot->ExactHistoryPieces)
            for (QLineSeries* piece : curve)
                QVERIFY(!LegendShows(plot->HistoryChart, piece));
        QVERIFY(LegendShows(plot->HistoryChart, plot->ComputedHistory[0]));
        QVERIFY(!LegendShows(plot->ProfileChart, plot->ComputedNodes)); // 300 nodes: no markers
    }

    // The window opens beside the main window within the screen's available
    // area; at its smallest the legends fit; the markers at the faces lie
    // whole within the plot area.
    void placeSizeAndMarkers() {
        Calculate(SmallSheet());
        TPlotWindow* plot = OpenPlot();
        const QRect available = plot->screen()->availableGeometry();
        const QRect frame = plot->frameGeometry();
        QVERIFY2(available.contains(frame) || frame.width() > available.width(),
                 qPrintable(QString("%1,%2 %3x%4")
                                .arg(frame.x())
                                .arg(frame.y())
                                .arg(frame.width())
                                .arg(frame.height())));

        // At the usual size and at the smallest every legend entry shows its
        // whole name: the names side by side under the profile, one above
        // another beside the history, each after its marker.
        for (const QSize size : {QSize(900, 520), plot->minimumSizeHint()}) {
            plot->resize(size);
            QTest::qWait(50);
            for (QChart* chart : {plot->ProfileChart, plot->HistoryChart}) {
                const QLegend* legend = chart->legend();
                const QFontMetricsF metrics(legend->font());
                const bool row = legend->alignment() == Qt::AlignBottom;
                double needed = 0;
                for (QLegendMarker* marker : legend->markers()) {
                    if (!marker->isVisible())
                        continue;
                    // The name, its marker and the space after it: some one
                    // and a half lines (measured on the screen: the profile's
                    // four entries took 275 pixels, their names 188).
                    const double entry =
                        metrics.horizontalAdvance(marker->label()) + 1.5 * metrics.height() + 4;
                    needed = row ? needed + entry : std::max(needed, entry);
                }
                // A row within the legend's margins (a line each side; the
                // profile's "Точное решение" was cut at the smallest size,
                // 343 pixels by this count where 304 were left); a column
                // within the width the legend took for it.
                const double margins = row ? 2 * metrics.height() : 0;
                QVERIFY2(needed <= legend->geometry().width() - margins,
                         qPrintable(QString("%1 x %2: %3 needed, %4 there")
                                        .arg(size.width())
                                        .arg(size.height())
                                        .arg(needed)
                                        .arg(legend->geometry().width())));
            }
        }

        const QRectF area = plot->ProfileChart->plotArea();
        for (const QPointF& p : plot->Fluids->points() + plot->ComputedNodes->points()) {
            const QPointF at = plot->ProfileChart->mapToPosition(p, plot->Fluids);
            const double half = plot->Fluids->markerSize() / 2;
            QVERIFY2(area.adjusted(half, half, -half, -half).contains(at),
                     qPrintable(QString("%1, %2").arg(at.x()).arg(at.y())));
        }
    }

    // During a run the plot follows it by the clock: in a run whose every
    // per cent takes about a second, each of them still gets a frame at
    // least every 200 ms (and the run is stopped then). In a run of its own
    // pace the plot's history gains points between the per cents, while
    // the tables' history is that of the run without the plot.
    void liveByTheClock() {
        TPlotWindow* plot = OpenPlot();
        QList<int> framesAt(3, 0);
        int lastFrames = plot->LiveFrames;
        form_->SetStepObserver([&](int position) {
            QThread::usleep(300); // some 3000 steps a per cent: about a second
            if (plot->LiveFrames != lastFrames && position < 2) {
                lastFrames = plot->LiveFrames;
                ++framesAt[position];
            }
            if (position == 2)
                form_->StopItem->trigger();
        });
        Calculate(LongSheet());
        form_->SetStepObserver({});
        QCOMPARE(errors_, CapturedErrors());
        QVERIFY2(framesAt[0] >= 4 && framesAt[1] >= 4,
                 qPrintable(QString("%1, %2").arg(framesAt[0]).arg(framesAt[1])));

        // Some 30000 steps of 20 us or more: a run of a second or so.
        form_->SetStepObserver([](int) { QThread::usleep(20); });
        QStringList sheet = LongSheet();
        sheet[9] = "40";
        Calculate(sheet);
        form_->SetStepObserver({});
        const SharedResult result = form_->LastResult();
        std::vector<HistorySample> plain;
        RunObserver recording;
        recording.onSnapshot = RecordHistory(plain);
        ::Calculate(result->input, RunOptions{}, recording);
        QVERIFY(SameHistory(result->history, plain));
        QVERIFY(result->plotHistory.size() > result->history.size() + 2);
        // The plot's history holds every sample of the tables'.
        std::size_t i = 0;
        for (const HistorySample& s : result->history) {
            while (i < result->plotHistory.size() && result->plotHistory.times[i] != s.time)
                ++i;
            QVERIFY(i < result->plotHistory.size());
            QCOMPARE(result->plotHistory.Value(i, 0), s.T0);
        }
    }
};

REGISTER_UI_TEST(PlotRulesTest);
REGISTER_UI_TEST(PlotToolsTest);

#include "plot_tools_test.moc"
