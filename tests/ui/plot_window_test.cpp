// The plot window on the real window: what its series hold after a
// calculation and while one runs, the deviation it reports, the pictures it
// saves, and that it changes nothing of how a calculation, an error or a
// close go.

#include "ui_test_support.h"

#include "ui/plot_data.h"
#include "ui/plot_window.h"
#include "ui/run_time.h"

#include "core/analytic.h"
#include "core/report.h"
#include "core/sheet.h"
#include "core/solver.h"
#include "core/time_step.h"

#include <QAction>
#include <QChart>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScatterSeries>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

// A sheet whose calculation overflows some steps in.
QStringList FailingSheet() {
    return {"1e300", "300", "-20", "45.5", "-3000", "20", "7.8", "0.46", "0.5", "30", "5"};
}

QString Number(double v) {
    return QString::number(v, 'g', 6);
}

} // namespace

class PlotWindowTest : public QObject {
    Q_OBJECT

private:
    CapturedErrors errors_;
    std::unique_ptr<TForm1> form_;
    std::optional<QString> answer_;

    TPlotWindow* OpenPlot() { return OpenPlotWindow(*form_); }
    void Calculate(const QStringList& sheet) { CalculateSheet(*form_, sheet); }

private slots:
    void init() {
        errors_.clear();
        form_ = MakeShownForm(&errors_);
        answer_.reset();
        form_->SetFileChooser([this](const FileDialogRequest&) { return answer_; });
    }
    void cleanup() { form_.reset(); }

    // The profile shows the report's values, the exact line the exact
    // solution at the end time, and the text the largest deviation.
    void resultOfTheLastCalculation() {
        Calculate(SmallSheet());
        TPlotWindow* plot = OpenPlot();
        QVERIFY(plot != nullptr);
        QVERIFY(plot->isVisible());
        QVERIFY(form_->isVisible());

        const SharedResult result = form_->LastResult();
        QVERIFY(result != nullptr);
        const QList<QPointF> nodes = plot->ComputedProfile->points();
        QCOMPARE(nodes.size(), qsizetype(result->T.size()));
        const QStringList report = form_->Richedit1->toPlainText().split('\n');
        for (qsizetype i = 0; i < nodes.size(); ++i) {
            QCOMPARE(nodes[i].y(), result->T[static_cast<std::size_t>(i)]);
            QCOMPARE(QString("T[%1] = %2")
                         .arg(i)
                         .arg(QString::fromStdString(FormatNumber(nodes[i].y()))),
                     report[14 + i]);
            QCOMPARE(nodes[i].x(), 4.0 * double(i) / 4);
        }
        QCOMPARE(plot->ComputedNodes->count(), nodes.size());
        QCOMPARE(plot->Fluids->points(), QList<QPointF>({{0, 100}, {4, 100}}));

        const double end = result->EndTime();
        QVERIFY(end > result->input.t1);
        const QList<QPointF> exact = plot->ExactProfileSeries->points();
        QVERIFY(exact.size() > 100);
        double largest = 0;
        for (const QPointF& p : exact)
            QCOMPARE(p.y(), AnalyticTemperature(result->input, end, p.x()).value());
        for (std::size_t i = 0; i < result->T.size(); ++i)
            largest =
                std::max(largest, std::abs(result->T[i] -
                                           *AnalyticTemperature(result->input, end, double(i))));
        QVERIFY(plot->DeviationLabel->text().contains(Number(largest)));
        QVERIFY(plot->DeviationLabel->text().contains(Number(end)));

        // The history: the start, every snapshot, the end.
        QCOMPARE(plot->ComputedHistory[0]->count(), qsizetype(result->plotHistory.size()));
        QCOMPARE(plot->ComputedHistory[0]->at(0), QPointF(0, 20));
        QCOMPARE(plot->ComputedHistory[2]->points().back(), QPointF(end, result->T.back()));
    }

    // The history's legend names the three nodes it follows: by their places
    // before any calculation, then by their numbers.
    void legendNamesTheNodes() {
        TPlotWindow* plot = OpenPlot();
        const auto names = [&] {
            QStringList list;
            for (const auto* series : plot->ComputedHistory)
                list << series->name();
            return list;
        };
        QCOMPARE(names(), QStringList({"T[0]", "T[N/2]", "T[N]"}));
        Calculate(SmallSheet());
        QCOMPARE(names(), QStringList({"T[0]", "T[2]", "T[4]"}));
    }

    // The time axis follows each run's duration, with some five labels: a
    // run a million times as long as the last one must not ask the axis for
    // a million ticks.
    void axesFollowTheDuration() {
        TPlotWindow* plot = OpenPlot();
        QStringList sheet = SmallSheet();
        for (const char* duration : {"1", "1e6", "2"}) {
            sheet[9] = duration;
            Calculate(sheet);
            QCOMPARE(errors_, CapturedErrors());
            auto* time = static_cast<QValueAxis*>(plot->HistoryChart->axes(Qt::Horizontal).front());
            const double end = form_->LastResult()->EndTime();
            QCOMPARE(time->max(), end);
            QVERIFY(time->tickInterval() >= end / 10 && time->tickInterval() <= end / 2);
        }
    }

    // Where the exact solution does not apply the window says so, and which
    // input is the reason; the legend lists no exact curve.
    void noExactSolution() {
        QStringList sheet = SmallSheet();
        sheet[3] = "-1"; // a negative heat-transfer coefficient
        Calculate(sheet);
        QCOMPARE(errors_, CapturedErrors());
        TPlotWindow* plot = OpenPlot();
        QCOMPARE(plot->ExactProfileSeries->count(), 0);
        QCOMPARE(plot->DeviationLabel->text(),
                 QString("Точное решение для этих исходных данных не определено: значение "
                         "\"alfa1\" выходит за пределы модели."));
        QVERIFY(plot->ComputedProfile->count() > 0);
        QCoreApplication::processEvents(); // the legends laid out
        for (QLineSeries* series :
             plot->ExactHistory + QList<QLineSeries*>{plot->ExactProfileSeries})
            for (QLegendMarker* marker : series->chart()->legend()->markers(series))
                QVERIFY(!marker->isVisible());
        QVERIFY(
            plot->HistoryChart->legend()->markers(plot->ComputedHistory[0]).front()->isVisible());
    }

    // Open during a long run, the plot follows it and ends on its result;
    // a failed run leaves it on the last finished one.
    void followsARun() {
        TPlotWindow* plot = OpenPlot();
        QCOMPARE(plot->DeviationLabel->text(), QString("Расчет еще не выполнялся."));
        int framesDuring = -1;
        int steps = 0;
        // The first fifteen percent of the run are each held as long as the
        // plot wants between two frames (40 ms, or 20 times what its last
        // frame cost), whatever the speed of the solver and of the machine:
        // each of them then gets a frame of its own.
        int lastPosition = 0;
        form_->SetStepObserver([&](int position) {
            if (++steps % 2000 == 0)
                framesDuring = plot->LiveFrames;
            if (position == lastPosition || position > 15)
                return;
            lastPosition = position;
            const qint64 hold = std::max<qint64>(45'000'000, 21 * plot->LastFrameCost());
            QElapsedTimer held;
            held.start();
            while (held.nsecsElapsed() < hold)
                QThread::usleep(500);
        });
        Calculate(LongSheet());
        QCOMPARE(errors_, CapturedErrors());
        QVERIFY2(plot->LiveFrames >= 10, qPrintable(QString::number(plot->LiveFrames)));
        QVERIFY(framesDuring > 0);
        const SharedResult result = form_->LastResult();
        QCOMPARE(plot->ComputedProfile->points().size(),
                 qsizetype(std::min<std::size_t>(result->T.size(), 2 * plot->ProfileColumns())));
        QCOMPARE(plot->ComputedProfile->points().back().y(), result->T.back());
        QVERIFY(plot->DeviationLabel->text().startsWith("Наибольшее отклонение"));
        // The result went on from the live frames' history: the same lines,
        // exact ones included, as when the result is drawn from scratch.
        const auto historyLines = [&] {
            QList<QList<QPointF>> lines;
            for (const QList<QLineSeries*>& pieces : plot->ExactHistoryPieces)
                for (QLineSeries* piece : pieces)
                    lines << piece->points();
            for (QLineSeries* line : plot->ComputedHistory)
                lines << line->points();
            return lines;
        };
        const QList<QList<QPointF>> afterLive = historyLines();
        QVERIFY(afterLive.back().size() > 100);
        plot->hide();
        form_->PlotItem->trigger();
        QCOMPARE(historyLines(), afterLive);

        form_->SetStepObserver({});
        const QList<QPointF> before = plot->ComputedProfile->points();
        Calculate(FailingSheet());
        QCOMPARE(errors_.size(), 1);
        QCOMPARE(form_->LastResult(), result);
        QCOMPARE(plot->ComputedProfile->points(), before);
    }

    // A run stopped while the plot follows it stays in the plot: the field
    // of the step it stopped at, its history up to there, and the time in
    // the line under the charts, as the notice in the main window has it;
    // also when the plot is opened again, until the next calculation. On
    // one thread the run stops right after the step, on two at the end of
    // the round of steps under way.
    void stoppedRunStaysInThePlot_data() {
        QTest::addColumn<QString>("nodes");
        QTest::addColumn<bool>("earlierResult");
        QTest::addColumn<int>("stopAfter"); // steps
        QTest::newRow("one thread, the first run") << "300" << false << 300;
        QTest::newRow("one thread, after a finished one") << "300" << true << 300;
        // By then the heat has reached enough nodes for rounds of 48 steps
        // on two threads (checked apart: see below).
        QTest::newRow("two threads") << "20000" << false << 5000;
    }
    void stoppedRunStaysInThePlot() {
        QFETCH(QString, nodes);
        QFETCH(bool, earlierResult);
        QFETCH(int, stopAfter);
        if (earlierResult)
            Calculate(SmallSheet());
        const SharedResult before = form_->LastResult();
        TPlotWindow* plot = OpenPlot();
        QStringList sheet = LongSheet();
        sheet[10] = nodes;
        long long steps = 0;
        form_->SetStepObserver([&](int) {
            if (++steps >= stopAfter)
                form_->StopItemClick();
        });
        Calculate(sheet);
        form_->SetStepObserver({});
        QCOMPARE(errors_, CapturedErrors());
        QCOMPARE(form_->LastResult(), before);

        // The field after as many steps, from a run that makes just those:
        // t1 half a step beyond the time of the one before the last.
        SheetTexts texts;
        for (int row = 0; row < kRowCount; ++row)
            texts[static_cast<std::size_t>(row)] = sheet[row].toStdString();
        TInputData input = ReadInputData(texts);
        input.t1 = (static_cast<double>(steps) - 0.5) * TimeStep(input);
        const std::vector<double> T = CalculateTemperatureField(input, {});
        const double time = static_cast<double>(static_cast<long double>(steps) *
                                                static_cast<long double>(TimeStep(input)));
        QCOMPARE(steps, static_cast<long long>(stopAfter)); // no progress call after the stop
        QCOMPARE(form_->TimeLabel->text(), StoppedRunText(time));
        if (nodes == "20000") {
            // On two threads the snapshot of the step would come only at the
            // end of its round, after other progress calls: the run ends at
            // the next call instead, and the plot keeps its last frame of
            // the run, if it showed one, said to be stopped at that frame's
            // time, which is no later than the stop.
            if (plot->StoppedRun() != 0) {
                QVERIFY(plot->DeviationLabel->text().startsWith("Расчет прерван на t = "));
                QVERIFY(plot->ComputedHistory[0]->points().back().x() <= time);
            } else {
                QCOMPARE(plot->DeviationLabel->text(), QString("Расчет еще не выполнялся."));
            }
            return;
        }
        const auto check = [&] {
            const QList<QPointF> profile = plot->ComputedProfile->points();
            QCOMPARE(profile.front().y(), T.front());
            QCOMPARE(profile.back().y(), T.back());
            QCOMPARE(plot->DeviationLabel->text(),
                     QString("Расчет прерван на t = %1 сек из 400.").arg(Number(time)));
            QCOMPARE(plot->ProfileChart->title(),
                     QString("Профиль температуры, t = %1 сек").arg(Number(time)));
            QCOMPARE(plot->ComputedHistory[0]->points().back(), QPointF(time, T.front()));
            QCOMPARE(plot->ComputedHistory[2]->points().back(), QPointF(time, T.back()));
        };
        check();
        plot->close();
        form_->PlotItem->trigger();
        check();

        // The next calculation takes its place.
        Calculate(SmallSheet());
        QVERIFY(plot->DeviationLabel->text().startsWith("Наибольшее отклонение"));
        QCOMPARE(plot->StoppedRun(), 0);
    }

    // A calculation started from inside another: each run's frames, and the
    // outer one's result at the end, as the report shows it.
    void nestedCalculation() {
        TPlotWindow* plot = OpenPlot();
        bool nested = false;
        form_->SetStepObserver([&](int position) {
            if (position >= 50 && !nested) {
                nested = true;
                SetValueColumn(*form_, SmallSheet());
                form_->Button1Click();
                SetValueColumn(*form_, LongSheet());
            }
        });
        Calculate(LongSheet());
        QVERIFY(nested);
        QCOMPARE(errors_, CapturedErrors());
        QCOMPARE(form_->LastResult()->input.N, 300);
        QCOMPARE(plot->ComputedProfile->points().back().y(), form_->LastResult()->T.back());
        QVERIFY(form_->Richedit1->toPlainText().contains("T[300] = "));
    }

    // A run the plot showed and then lost sight of (the window was closed
    // during it) leaves nothing of itself when it fails or is stopped: opened
    // again, the plot shows the last finished calculation, or that there has
    // been none, never the frame of a run that no longer goes on.
    void reopenedAfterAnUnfinishedRun_data() {
        QTest::addColumn<bool>("earlierResult");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("failed, none finished before") << false << false;
        QTest::newRow("stopped, none finished before") << false << true;
        QTest::newRow("failed, after a finished one") << true << false;
        QTest::newRow("stopped, after a finished one") << true << true;
    }

    void reopenedAfterAnUnfinishedRun() {
        QFETCH(bool, earlierResult);
        QFETCH(bool, stopped);
        if (earlierResult)
            Calculate(SmallSheet());
        TPlotWindow* plot = OpenPlot();
        const QString label = plot->DeviationLabel->text();
        const QList<QPointF> profile = plot->ComputedProfile->points();
        const int framesBefore = plot->LiveFrames;
        form_->SetStepObserver([&](int) {
            if (!plot->isVisible())
                return;
            // The plot shows a run once a frame's time (at most 200 ms) has
            // passed since its start: the first step outlasts that, and its
            // snapshot is the frame.
            if (plot->LiveFrames == framesBefore) {
                QThread::msleep(210);
                return;
            }
            plot->close();
            if (stopped)
                form_->StopItem->trigger();
        });
        Calculate(stopped ? LongSheet() : FailingSheet());
        QCOMPARE(errors_.size(), stopped ? 0 : 1);
        QCOMPARE(plot->LiveFrames, framesBefore + 1); // the one frame before it was closed

        form_->PlotItem->trigger();
        QVERIFY(plot->isVisible());
        QCOMPARE(plot->DeviationLabel->text(), label);
        QCOMPARE(plot->ComputedProfile->points(), profile);
    }

    // A line series lays out and strokes its whole line again for every
    // point appended to it, so a history handed over point by point costs
    // time quadratic in its length (a hundred snapshots took most of a
    // calculation with the plot open). Each line takes its new points at
    // once, in live frames and in the finished result alike.
    void historyGoesIntoEachLineAtOnce() {
        TPlotWindow* plot = OpenPlot();
        QList<QXYSeries*> lines;
        for (int k = 0; k < 3; ++k)
            lines << plot->ComputedHistory[k] << plot->ExactHistory[k];
        int pointsAdded = 0;
        for (QXYSeries* line : lines)
            connect(line, &QXYSeries::pointAdded, this, [&] { ++pointsAdded; });
        QStringList sheet = SmallSheet();
        sheet[9] = "1000"; // 5000 steps, a snapshot at every percent
        Calculate(sheet);
        form_->PlotWindow()->close();
        form_->PlotItem->trigger(); // shows the result once more
        QCOMPARE(errors_, CapturedErrors());
        const SharedResult result = form_->LastResult();
        QVERIFY(result->history.size() > 100);
        // The plot's history: the tables' snapshots and any it asked for.
        QVERIFY(result->plotHistory.size() >= result->history.size());
        for (QXYSeries* line : lines)
            QCOMPARE(line->count(), qsizetype(result->plotHistory.size()));
        QCOMPARE(plot->ComputedHistory[2]->points().back(),
                 QPointF(result->EndTime(), result->T.back()));
        QCOMPARE(pointsAdded, 0);
    }

    // The pictures: a PNG of the window's size, an SVG that renders.
    void savesPictures() {
        Calculate(SmallSheet());
        TPlotWindow* plot = OpenPlot();
        QTemporaryDir folder;
        answer_ = folder.filePath("plot");
        plot->SavePngButton->click();
        QCOMPARE(errors_, CapturedErrors());
        QImage image(folder.filePath("plot.png"));
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), plot->Picture()->size() * plot->devicePixelRatio());

        answer_ = folder.filePath("plot");
        plot->SaveSvgButton->click();
        QCOMPARE(errors_, CapturedErrors());
        QSvgRenderer svg(folder.filePath("plot.svg"));
        QVERIFY(svg.isValid());
        QCOMPARE(svg.viewBox(), QRect(QPoint(0, 0), plot->Picture()->size()));
        QFile file(folder.filePath("plot.svg"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("Профиль температуры"));
    }

    void failedSaveLeavesNoFile() {
        TPlotWindow* plot = OpenPlot();
        QTemporaryDir folder;
        answer_ = folder.filePath("nowhere/plot.png");
        plot->SavePngButton->click();
        QCOMPARE(errors_, CapturedErrors({{"ui_tests", "Invalid filename."}}));
        QVERIFY(!QFile::exists(folder.filePath("nowhere")));
        QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
    }

    // The program's close takes the plot window with it, also when it comes
    // during a calculation.
    void closeTakesThePlotWindow() {
        TPlotWindow* plot = OpenPlot();
        bool asked = false;
        form_->SetStepObserver([&](int position) {
            if (position >= 30 && !asked) {
                asked = true;
                form_->close();
                QVERIFY(form_->isVisible());
            }
        });
        Calculate(LongSheet());
        QVERIFY(asked);
        QVERIFY(!form_->isVisible());
        QVERIFY(!plot->isVisible());
    }
};

// The reduction of a long profile to a few points per pixel column.
class ProfilePointsTest : public QObject {
    Q_OBJECT

private slots:
    void everyNodeWhileTheyAreFew() {
        const std::vector<double> T{5, 4, 3, 2, 1};
        const QList<QPointF> points = ProfilePoints(T, 2, 3);
        QCOMPARE(points, QList<QPointF>({{0, 5}, {0.5, 4}, {1, 3}, {1.5, 2}, {2, 1}}));
    }

    // Each column's smallest and largest node, in the order they lie, and
    // nothing else: the line covers the pixels every node would.
    void extremesOfEachColumn() {
        std::vector<double> T(1000001);
        std::uint32_t state = 12345;
        for (double& v : T) {
            state = state * 1664525u + 1013904223u;
            v = std::sin(double(&v - T.data()) * 1e-5) + (state >> 8) * 1e-9;
        }
        T[777777] = 50; // a spike one node wide
        const int columns = 640;
        const QList<QPointF> points = ProfilePoints(T, 20, columns);
        QVERIFY(points.size() <= 2 * columns + 2);
        QVERIFY(points.size() >= columns);
        const std::int64_t count = std::int64_t(T.size());
        qsizetype p = 0;
        for (int c = 0; c < columns; ++c) {
            const auto from = std::size_t(count * c / columns);
            const auto to = std::size_t(count * (c + 1) / columns);
            const auto [lo, hi] = std::minmax_element(T.begin() + from, T.begin() + to);
            QList<std::vector<double>::const_iterator> nodes{std::min(lo, hi), std::max(lo, hi)};
            if (c == 0)
                nodes.prepend(T.begin());
            if (c == columns - 1)
                nodes.append(T.end() - 1);
            nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
            for (auto node : nodes) {
                const double v = *node;
                QVERIFY(p < points.size());
                QCOMPARE(points[p++].y(), v);
            }
        }
        QCOMPARE(p, points.size());
        QCOMPARE(points.front().x(), 0.0);
        QCOMPARE(points.back().x(), 20.0);
        QVERIFY(std::any_of(points.begin(), points.end(),
                            [](const QPointF& q) { return q.y() == 50; }));
    }
};

REGISTER_UI_TEST(PlotWindowTest);
REGISTER_UI_TEST(ProfilePointsTest);

#include "plot_window_test.moc"
