// Stopping a running calculation from the menu or with Esc: what it leaves
// (the area, the grid, the last result, no error, a notice of the stop until
// the next command), that it ends every nested calculation too, that Esc in
// a cell editor keeps its meaning there, and the texts of the time under the
// bar.

#include "ui_test_support.h"

#include "ui/plot_window.h"
#include "ui/run_time.h"
#include "ui/string_grid.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <limits>
#include <optional>

class StopCommandTest : public QObject {
    Q_OBJECT

private:
    CapturedErrors errors_;
    std::unique_ptr<TForm1> form_;

    // Runs the small sheet to the end, so that the area and the last result
    // hold something a stopped run must leave alone.
    void CalculateSmall() {
        SetValueColumn(*form_, SmallSheet());
        form_->Button1Click();
        SetValueColumn(*form_, LongSheet());
    }

private slots:
    void init() {
        errors_.clear();
        form_ = MakeShownForm(&errors_);
    }
    void cleanup() { form_.reset(); }

    void stopWithTheMenuOrEsc_data() {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("menu item") << false;
        QTest::newRow("Esc") << true;
    }

    // The stopped run leaves the area, the grid and the last result as they
    // were, hides the bar and shows no error.
    void stopWithTheMenuOrEsc() {
        QFETCH(bool, byKey);
        CalculateSmall();
        const QString report = form_->Richedit1->toPlainText();
        const SharedResult result = form_->LastResult();
        QVERIFY(!form_->StopItem->isEnabled());
        int lastPosition = -1;
        bool enabledDuring = false;
        form_->SetStepObserver([&](int position) {
            lastPosition = position;
            if (position == 30) {
                enabledDuring = form_->StopItem->isEnabled();
                if (byKey)
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                else
                    form_->StopItem->trigger();
            }
        });
        form_->Button1Click();
        QVERIFY(enabledDuring);
        QCOMPARE(lastPosition, 30); // no step after the stop
        QCOMPARE(errors_, CapturedErrors());
        QCOMPARE(form_->Richedit1->toPlainText(), report);
        QCOMPARE(ValueColumnOf(*form_), LongSheet());
        QCOMPARE(form_->LastResult(), result);
        QVERIFY(form_->ProgressBar1->isHidden());
        QVERIFY(!form_->StopItem->isEnabled());
        // The next calculation runs to its end.
        form_->SetStepObserver({});
        form_->Button1Click();
        QCOMPARE(form_->LastResult()->input.N, 300);
    }

    // A stop by a timer arrives with the events the run lets through every
    // few milliseconds, as a click on the menu does: between steps, or on a
    // plate of millions of nodes, where a single step lasts long, within the
    // step (or within filling the arrays), with no step made.
    void stopArrivesWithTheEvents_data() {
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("nodes");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("withinTheFirstStep");
        // Some seconds: far longer than the timer's wait; no step observer.
        QTest::newRow("between steps") << "1e6"
                                       << "300" << 30 << false;
        // One step of 2^24 nodes: a tenth of a second or more.
        QTest::newRow("within a long step") << "-1"
                                            << "16777216" << 20 << true;
    }

    void stopArrivesWithTheEvents() {
        QFETCH(QString, duration);
        QFETCH(QString, nodes);
        QFETCH(int, waitMs);
        QFETCH(bool, withinTheFirstStep);
        CalculateSmall();
        const QString report = form_->Richedit1->toPlainText();
        const SharedResult result = form_->LastResult();
        QStringList sheet = LongSheet();
        sheet[9] = duration;
        sheet[10] = nodes;
        SetValueColumn(*form_, sheet);
        int steps = 0;
        if (withinTheFirstStep)
            form_->SetStepObserver([&](int) { ++steps; });
        QTimer::singleShot(waitMs, form_->StopItem, &QAction::trigger);
        form_->Button1Click();
        if (withinTheFirstStep)
            QCOMPARE(steps, 0);
        QCOMPARE(errors_, CapturedErrors());
        QCOMPARE(form_->Richedit1->toPlainText(), report);
        QCOMPARE(form_->LastResult(), result);
        QVERIFY(form_->ProgressBar1->isHidden());
    }

    // A stop inside a nested calculation ends the outer one as well.
    void stopEndsNestedCalculations() {
        CalculateSmall();
        const QString report = form_->Richedit1->toPlainText();
        int depth = 0;
        int outerPosition = 0;
        bool nestedStarted = false;
        form_->SetStepObserver([&](int position) {
            if (depth == 0)
                outerPosition = position;
            if (depth == 0 && position == 20 && !nestedStarted) {
                nestedStarted = true;
                ++depth;
                form_->Button1Click();
                --depth;
            } else if (depth == 1 && position == 10) {
                form_->StopItem->trigger();
            }
        });
        form_->Button1Click();
        QVERIFY(nestedStarted);
        QCOMPARE(errors_, CapturedErrors());
        QCOMPARE(form_->Richedit1->toPlainText(), report);
        QCOMPARE(outerPosition, 20); // the outer run made no step after the nested one
        QVERIFY(!form_->StopItem->isEnabled());
    }

    // Esc in an open cell editor keeps the meaning it has there (the editor
    // stays, with its text) and leaves the run alone.
    void escInACellEditorCancelsTheEdit() {
        SetValueColumn(*form_, LongSheet());
        bool pressed = false;
        form_->SetStepObserver([&](int position) {
            if (position == 30 && !pressed) {
                pressed = true;
                form_->StringGrid1->setFocus();
                form_->StringGrid1->ShowEditor(true);
                QLineEdit* editor = form_->StringGrid1->Editor();
                QVERIFY(editor != nullptr);
                QTest::keyClick(editor, Qt::Key_Escape);
                QCOMPARE(form_->StringGrid1->Editor(), editor);
            }
        });
        form_->Button1Click();
        QVERIFY(pressed);
        QCOMPARE(errors_, CapturedErrors());
        QVERIFY(form_->Richedit1->toPlainText().contains("T[300] = "));
    }

    // A close during the run waits for it; a stop makes that happen at once.
    void stopCarriesOutAPendingClose() {
        int lastPosition = 0;
        form_->SetStepObserver([&](int position) {
            lastPosition = position;
            if (position == 10 && form_->isVisible()) {
                form_->close();
                QVERIFY(form_->isVisible());
                form_->StopItem->trigger();
            }
        });
        SetValueColumn(*form_, LongSheet());
        form_->Button1Click();
        QVERIFY(!form_->isVisible());
        QCOMPARE(lastPosition, 10);
    }

    void timeTexts_data() {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<double>("left"); // negative: nothing known yet
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing known yet") << 2500LL << -1.0 << "прошло 2 с";
        QTest::newRow("seconds") << 3000LL << 9.0 << "прошло 3 с, осталось 9 с";
        QTest::newRow("left rounded up") << 2100LL << 2.01 << "прошло 2 с, осталось 3 с";
        QTest::newRow("minutes") << 125000LL << 125.0 << "прошло 2 мин 5 с, осталось 2 мин 5 с";
        QTest::newRow("hours") << 3600000LL << 32400.0 << "прошло 1 ч 0 мин, осталось 9 ч 0 мин";
        QTest::newRow("days") << 5000LL << 90061.0 << "прошло 5 с, осталось 1 сут 1 ч";
        QTest::newRow("a year") << 5000LL << 31557600.0 << "прошло 5 с, осталось 1 год";
        QTest::newRow("years") << 5000LL << 31557600.0 * 22 << "прошло 5 с, осталось 22 года";
        QTest::newRow("many years") << 5000LL << 31557600.0 * 111 << "прошло 5 с, осталось 111 лет";
        QTest::newRow("never") << 5000LL << 1e300 << "прошло 5 с, осталось более 1000 лет";
        QTest::newRow("infinite") << 5000LL << std::numeric_limits<double>::infinity()
                                  << "прошло 5 с, осталось более 1000 лет";
        QTest::newRow("at the end") << 4000LL << 0.0 << "прошло 4 с";
    }
    void timeTexts() {
        QFETCH(qint64, elapsedMs);
        QFETCH(double, left);
        QFETCH(QString, text);
        QCOMPARE(RunTimeText(elapsedMs, left < 0 ? std::nullopt : std::optional<double>(left)),
                 text);
    }

    void stoppedRunTexts_data() {
        QTest::addColumn<double>("time");
        QTest::addColumn<QString>("text");
        QTest::newRow("before the first step") << 0.0 << "Расчет прерван на t = 0 сек";
        QTest::newRow("four digits") << 0.712345 << "Расчет прерван на t = 0.7123 сек";
        QTest::newRow("no trailing zeros") << 2.5 << "Расчет прерван на t = 2.5 сек";
        QTest::newRow("rounded to a whole") << 117.99 << "Расчет прерван на t = 118 сек";
        QTest::newRow("thousands") << 12345.6 << "Расчет прерван на t = 12346 сек";
        QTest::newRow("a millisecond") << 0.0012345 << "Расчет прерван на t = 0.001234 сек";
        QTest::newRow("tiny") << 3.5e-5 << "Расчет прерван на t = 3.5e-5 сек";
        QTest::newRow("huge") << 2.5e7 << "Расчет прерван на t = 2.5e+7 сек";
    }
    void stoppedRunTexts() {
        QFETCH(double, time);
        QFETCH(QString, text);
        QCOMPARE(StoppedRunText(time), text);
    }

    // Esc pressed on the window during a run, as a user does it: the run
    // ends, and where the time was a notice names the model time it had
    // reached. It stays until the next command of the window, whichever it
    // is, while the report, the bar and the grid are as after any stop.
    void aStoppedRunSaysSo_data() {
        QTest::addColumn<QString>("next");
        QTest::newRow("calculate") << "Button1";
        QTest::newRow("save the report") << "N2";
        QTest::newRow("save the data") << "N3";
        QTest::newRow("load the data") << "N4";
        QTest::newRow("profile table") << "ProfileTableItem";
        QTest::newRow("history table") << "HistoryTableItem";
        QTest::newRow("plot") << "PlotItem";
    }
    void aStoppedRunSaysSo() {
        QFETCH(QString, next);
        CalculateSmall();
        const QString report = form_->Richedit1->toPlainText();
        QStringList sheet = LongSheet();
        sheet[9] = "1e6"; // some minutes
        SetValueColumn(*form_, sheet);
        long long steps = 0;
        form_->SetStepObserver([&](int) { ++steps; });
        QTimer::singleShot(300, form_.get(),
                           [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); });
        form_->Button1Click();
        QVERIFY(steps > 0);
        QCOMPARE(errors_, CapturedErrors());
        QCOMPARE(form_->Richedit1->toPlainText(), report);
        QVERIFY(form_->ProgressBar1->isHidden());
        // The model time of the last step made: the steps the window was
        // told of, times the time step of the sheet (H / N = 1/3, dt of
        // 0.8 of the face's stability limit).
        const double dx = 100.0 / 300;
        const double dt = 0.4 * dx * dx / (100 * dx + 1);
        const QString text = form_->TimeLabel->text();
        QVERIFY2(text.startsWith("Расчет прерван на t = ") && text.endsWith(" сек"),
                 qPrintable(text));
        const double shown = text.section(' ', 5, 5).toDouble();
        QVERIFY2(std::abs(shown - steps * dt) <= 5e-4 * steps * dt,
                 qPrintable(QStringLiteral("%1 against %2 steps").arg(text).arg(steps)));
        QVERIFY(form_->TimeLabel->isVisible());
        // It stays while nothing happens, and through a stop with nothing
        // running.
        QTest::qWait(50);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(form_->TimeLabel->isVisible());
        QCOMPARE(form_->TimeLabel->text(), text);

        bool hiddenDuringTheNextRun = false;
        form_->SetStepObserver([&](int) { hiddenDuringTheNextRun = form_->TimeLabel->isHidden(); });
        SetValueColumn(*form_, SmallSheet());
        form_->SetFileChooser([](const FileDialogRequest&) { return std::optional<QString>(); });
        if (next == "Button1") {
            QTest::mouseClick(form_->Button1, Qt::LeftButton);
        } else {
            auto* item = form_->findChild<QAction*>(next);
            QVERIFY(item != nullptr);
            item->trigger();
        }
        QVERIFY(form_->TimeLabel->isHidden());
        if (next == "Button1")
            QVERIFY(hiddenDuringTheNextRun);
        if (form_->PlotWindow() != nullptr)
            form_->PlotWindow()->close();
    }

    // A stop that ends nested runs names the innermost, the run the bar
    // showed: here the nested run's 3 steps, not the outer run's hundreds.
    void theNoticeNamesTheInnermostRun() {
        SetValueColumn(*form_, LongSheet());
        bool nested = false;
        bool inner = false;
        int innerSteps = 0;
        form_->SetStepObserver([&](int position) {
            if (inner) {
                if (++innerSteps == 2)
                    form_->StopItem->trigger();
            } else if (!nested && position == 20) {
                nested = true;
                inner = true;
                SetValueColumn(*form_, SmallSheet());
                form_->Button1Click();
                inner = false;
            }
        });
        form_->Button1Click();
        QVERIFY(nested);
        QCOMPARE(innerSteps, 2);
        // The small sheet's time step is 0.5 s.
        QCOMPARE(form_->TimeLabel->text(), QString("Расчет прерван на t = 1 сек"));
        QVERIFY(form_->TimeLabel->isVisible());
    }
};

REGISTER_UI_TEST(StopCommandTest);

#include "stop_command_test.moc"
