// Stopping a running calculation from the menu or with Esc: what it leaves
// (the area, the grid, the last result, no error), that it ends every nested
// calculation too, that Esc in a cell editor keeps its meaning there, and the
// texts of the time beside the bar.

#include "ui_test_support.h"

#include "ui/run_time.h"
#include "ui/string_grid.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

namespace {

// A run of some hundreds of milliseconds.
QStringList LongSheet() {
    return {"20", "100", "0", "10", "100", "100", "1", "1", "1", "400", "300"};
}

} // namespace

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
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("text");
        QTest::newRow("before the first percent") << 2500LL << 0 << "прошло 2 с";
        QTest::newRow("a quarter") << 3000LL << 25 << "прошло 3 с, осталось 9 с";
        QTest::newRow("left rounded up") << 2100LL << 50 << "прошло 2 с, осталось 3 с";
        QTest::newRow("minutes") << 125000LL << 50 << "прошло 2 мин 5 с, осталось 2 мин 5 с";
        QTest::newRow("hours") << 3600000LL << 10 << "прошло 1 ч 0 мин, осталось 9 ч 0 мин";
        QTest::newRow("at the end") << 4000LL << 100 << "прошло 4 с";
    }
    void timeTexts() {
        QFETCH(qint64, elapsedMs);
        QFETCH(int, position);
        QFETCH(QString, text);
        QCOMPARE(RunTimeText(elapsedMs, position), text);
    }
};

REGISTER_UI_TEST(StopCommandTest);

#include "stop_command_test.moc"
