// When a calculation lets events through, on a clock the test moves: each
// step takes a fixed time, and so may the event processing itself.

#include "ui_test_support.h"

#include "ui/event_pacer.h"

#include <QTest>
#include <QWidget>

#include <functional>

class EventPacerTest : public QObject {
    Q_OBJECT

private slots:
    void pacing_data() {
        QTest::addColumn<qint64>("stepNs");
        QTest::addColumn<qint64>("processingNs"); // time spent processing events
        QTest::addColumn<qint64>("steps");

        QTest::newRow("cheap steps") << qint64(20) << qint64(0) << qint64(20'000'000);
        QTest::newRow("microsecond steps") << qint64(1'000) << qint64(0) << qint64(200'000);
        QTest::newRow("millisecond steps") << qint64(1'000'000) << qint64(0) << qint64(300);
        // The clock is read at every step; the last reading comes one step
        // after a processing and lets nothing through.
        QTest::newRow("last step read the clock only")
            << EventPacer::kClockCheck << qint64(0)
            << EventPacer::kEventInterval / EventPacer::kClockCheck + 1;
        QTest::newRow("steps longer than the interval")
            << qint64(20'000'000) << qint64(0) << qint64(20);
        QTest::newRow("a nested calculation in the processing")
            << qint64(50) << qint64(2'000'000'000) << qint64(5'000'000);
    }

    void pacing() {
        QFETCH(qint64, stepNs);
        QFETCH(qint64, processingNs);
        QFETCH(qint64, steps);
        qint64 now = 0;
        qint64 clockReads = 0;
        QList<qint64> processedAt; // when each processing started
        QList<qint64> processedAfterStep;
        qint64 step = 0;
        // The steps the pacer counted, as each processing saw them.
        QList<qint64> countedAt;
        const EventPacer* counter = nullptr;
        EventPacer pacer(
            [&] {
                ++clockReads;
                return now;
            },
            [&] {
                processedAt << now;
                processedAfterStep << step;
                countedAt << counter->Steps();
                now += processingNs;
            });
        counter = &pacer;

        for (step = 1; step <= steps; ++step) {
            now += stepNs;
            pacer.StepDone();
        }
        --step;
        const qsizetype duringSteps = processedAt.size();
        pacer.Finish();

        // Never more often than the interval, measured from the end of the
        // previous processing; never much later than it either.
        qint64 previousEnd = 0;
        for (qsizetype i = 0; i < duringSteps; ++i) {
            const qint64 gap = processedAt[i] - previousEnd;
            QVERIFY2(gap >= EventPacer::kEventInterval, qPrintable(QString::number(gap)));
            QVERIFY2(gap <= EventPacer::kEventInterval + 2 * EventPacer::kClockCheck + stepNs,
                     qPrintable(QString::number(gap)));
            previousEnd = processedAt[i] + processingNs;
        }
        QVERIFY(duringSteps >=
                (steps * stepNs) / (EventPacer::kEventInterval + 2 * EventPacer::kClockCheck +
                                    stepNs + processingNs));
        // It counts the steps: every step done before each processing.
        QCOMPARE(countedAt, processedAfterStep);
        QCOMPARE(pacer.Steps(), steps);
        // After the last step the events are always let through, once.
        QVERIFY(!processedAfterStep.isEmpty());
        QCOMPARE(processedAfterStep.back(), steps);
        QCOMPARE(processedAfterStep.count(steps), 1);
        // The clock is read far less often than once a step when steps are
        // cheap, and never more than once a step plus around processings.
        QVERIFY(clockReads <= steps + 2 * processedAt.size() + 1);
        if (stepNs < EventPacer::kClockCheck / 100)
            QVERIFY2(clockReads * 100 < steps, qPrintable(QString::number(clockReads)));
    }

    void finishAfterAStepThatProcessedAddsNothing() {
        qint64 now = 0;
        int processed = 0;
        EventPacer pacer([&] { return now; }, [&] { ++processed; });
        now += EventPacer::kEventInterval;
        pacer.StepDone();
        QCOMPARE(processed, 1);
        pacer.Finish();
        QCOMPARE(processed, 1);
    }

    // Within a long step the events are let through when they are due, and
    // the last step still gets its pass after it.
    void pausesLetEventsThroughWhenDue() {
        qint64 now = 0;
        int processed = 0;
        EventPacer pacer([&] { return now; }, [&] { ++processed; });
        now += EventPacer::kEventInterval - 1;
        QVERIFY(!pacer.Pause());
        now += 1;
        QVERIFY(pacer.Pause());
        QCOMPARE(processed, 1);
        QVERIFY(!pacer.Pause());
        pacer.StepDone();
        QCOMPARE(processed, 1);
        pacer.Finish();
        QCOMPARE(processed, 2);
    }

    // A held widget paints only in the passes that come kPaintInterval after
    // the start of the run or after the last pass it painted in, never once
    // the hold is told the run is over, and freely again when the hold ends;
    // a hold inside a hold leaves the widget held by the outer one.
    void paintHold() {
        QWidget widget;
        widget.resize(40, 20);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        int paints = 0;
        PaintCounter counter(&paints);
        widget.installEventFilter(&counter);
        const auto pass = [&] {
            widget.update();
            QCoreApplication::processEvents();
        };
        const auto paintsIn = [&](const std::function<void()>& work) {
            paints = 0;
            work();
            return paints;
        };
        constexpr qint64 kInterval = PaintHold::kPaintInterval;
        {
            PaintHold hold(&widget);
            QCOMPARE(paintsIn(pass), 0);                                    // between passes
            QCOMPARE(paintsIn([&] { hold.Pass(kInterval - 1, pass); }), 0); // too early
            QCOMPARE(paintsIn([&] { hold.Pass(kInterval, pass); }), 1);
            QCOMPARE(paintsIn(pass), 0);
            QCOMPARE(paintsIn([&] { hold.Pass(2 * kInterval - 1, pass); }), 0);
            QCOMPARE(paintsIn([&] { hold.Pass(2 * kInterval, pass); }), 1);
            {
                PaintHold inner(&widget);
                QCOMPARE(paintsIn([&] { inner.Pass(0, pass); }), 0);
                QCOMPARE(paintsIn([&] { inner.Pass(kInterval, pass); }), 1);
            }
            QCOMPARE(paintsIn(pass), 0); // the inner hold left the outer one in place
            hold.HoldToTheEnd();
            QCOMPARE(paintsIn([&] { hold.Pass(100 * kInterval, pass); }), 0);
        }
        QVERIFY(widget.updatesEnabled());
        QCOMPARE(paintsIn(pass), 1);
    }
};

REGISTER_UI_TEST(EventPacerTest);

#include "event_pacer_test.moc"
