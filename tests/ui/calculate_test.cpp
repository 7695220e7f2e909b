// The Calculate command on the real window: the report it leaves, the errors
// it shows, the progress bar, nesting, a close during a calculation and the
// capacity of the result area.

#include "ui_test_support.h"

#include "core/sheet.h"
#include "core/solver.h"
#include "ui/result_area.h"
#include "ui/string_grid.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <cstdint>
#include <exception>

namespace {

QStringList With(QStringList values, int row, const QString& text) {
    values[row] = text;
    return values;
}

// A sheet of many intervals whose calculation makes a single step (a negative
// duration): a long report at once.
QStringList LongReportSheet(int intervals) {
    return With(With(SmallSheet(), 9, "-1"), 10, QString::number(intervals));
}

// What the result area holds after the lines that fit into its capacity have
// been appended: each line costs its length plus a two-character line break.
QString LinesThatFit(const QStringList& lines) {
    QString text;
    qsizetype used = 0;
    for (const QString& line : lines) {
        used += line.size() + 2;
        if (used > kResultAreaCapacity)
            break;
        text += line + u'\n';
    }
    return text;
}

qsizetype ReportCost(const QStringList& lines) {
    qsizetype cost = 0;
    for (const QString& line : lines)
        cost += line.size() + 2;
    return cost;
}

} // namespace

class CalculateTest : public QObject {
    Q_OBJECT

private:
    CapturedErrors errors_;
    std::unique_ptr<TForm1> form_;

    QString Area() const { return form_->Richedit1->toPlainText(); }
    void ClickCalculate() { QTest::mouseClick(form_->Button1, Qt::LeftButton); }
    void SetCell(int row, const QString& text) {
        form_->StringGrid1->SetCellText(TStringGrid::kValueColumn, row, text);
    }

private slots:
    void init() {
        errors_.clear();
        form_ = MakeShownForm(&errors_);
    }

    void cleanup() { form_.reset(); }

    void workedExampleFillsTheReportAndHidesTheBar() {
        TypeValueColumn(*form_, SmallSheet());
        QCOMPARE(ValueColumnOf(*form_), SmallSheet());

        ClickCalculate();

        QCOMPARE(errors_, CapturedErrors());
        QCOMPARE(Area(), ExpectedReport(SmallSheet()));
        QCOMPARE(Area().count(u'\n'), 19); // every line one paragraph, the last one ended too
        // The node temperatures of the worked example (previous-step scheme).
        QCOMPARE(Area().split(u'\n').mid(14, 5),
                 QStringList({"T[0] = 62.24", "T[1] = 31.52", "T[2] = 22.56", "T[3] = 31.52",
                              "T[4] = 62.24"}));
        QVERIFY(form_->ProgressBar1->isHidden());
    }

    void secondCalculationReplacesTheReport() {
        SetValueColumn(*form_, SmallSheet());
        ClickCalculate();
        const QStringList second = With(SmallSheet(), 10, "2");
        SetValueColumn(*form_, second);
        ClickCalculate();

        QCOMPARE(errors_, CapturedErrors());
        QCOMPARE(Area(), ExpectedReport(second));
    }

    // A new report is shown from its first line, wherever the previous one
    // was scrolled to.
    void newReportShowsItsFirstLine() {
        SetValueColumn(*form_, With(SmallSheet(), 10, "200"));
        ClickCalculate();
        QScrollBar* bar = form_->Richedit1->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        form_->Richedit1->moveCursor(QTextCursor::End);
        bar->setValue(bar->maximum());
        QApplication::processEvents();

        SetValueColumn(*form_, With(SmallSheet(), 10, "150"));
        ClickCalculate();
        QApplication::processEvents();

        QCOMPARE(errors_, CapturedErrors());
        QCOMPARE(Area(), ExpectedReport(With(SmallSheet(), 10, "150")));
        QCOMPARE(bar->value(), 0);
        QVERIFY(bar->maximum() > 0);
    }

    // A fault thousands of steps into the run (a negative conductivity makes
    // the field grow until it overflows) leaves the bar visible at the last
    // step's position, which the solver alone gives for the same sheet.
    void failureMidRunLeavesTheBarAtTheLastPosition() {
        const QStringList sheet{"1", "0", "0", "10", "10", "10", "1", "1", "-1", "380", "10"};
        SheetTexts texts;
        for (int row = 0; row < kRowCount; ++row)
            texts[row] = sheet[row].toStdString();
        std::int32_t last = -1;
        QVERIFY_THROWS_EXCEPTION(
            std::exception,
            CalculateTemperatureField(ReadInputData(texts), [&](std::int32_t p) { last = p; }));
        QVERIFY2(last > 0 && last < 100, qPrintable(QString::number(last)));
        form_->ProgressBar1->setValue(0);
        SetValueColumn(*form_, sheet);

        ClickCalculate();

        QCOMPARE(errors_.size(), 1);
        QCOMPARE(errors_.front().second, QString("Floating point overflow."));
        QVERIFY(form_->ProgressBar1->isVisible());
        QCOMPARE(form_->ProgressBar1->value(), last);
    }

    void failureIsShownAndKeepsTheArea_data() {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("message");

        QTest::newRow("empty grid: row 0 named with nothing between the apostrophes")
            << QStringList() << "'' is not a valid floating point value.";
        QTest::newRow("letters in a real row")
            << With(SmallSheet(), 3, "abc") << "'abc' is not a valid floating point value.";
        QTest::newRow("rows 3 and 7 wrong: the lower one is named")
            << With(With(SmallSheet(), 3, "1..2"), 7, "x")
            << "'1..2' is not a valid floating point value.";
        QTest::newRow("a real in the integer row")
            << With(SmallSheet(), 10, "4.5") << "'4.5' is not a valid integer value.";
        QTest::newRow("no intervals")
            << With(SmallSheet(), 10, "0") << "Floating point division by zero.";
        QTest::newRow("no duration")
            << With(SmallSheet(), 9, "0") << "Floating point division by zero.";
    }

    void failureIsShownAndKeepsTheArea() {
        QFETCH(QStringList, values);
        QFETCH(QString, message);
        const QString earlier = QStringLiteral("what the area held\n");
        form_->Richedit1->setPlainText(earlier);
        SetValueColumn(*form_, values);

        ClickCalculate();

        QCOMPARE(errors_.size(), 1);
        QCOMPARE(errors_.front().second, message);
        QCOMPARE(Area(), earlier);
        QVERIFY(form_->ProgressBar1->isVisible());      // left where the failure found it
        QVERIFY(form_->ProgressBar1->updatesEnabled()); // and painted as such
    }

    void aLaterSuccessHidesTheBarAgain() {
        ClickCalculate(); // empty grid: fails, bar stays
        QVERIFY(form_->ProgressBar1->isVisible());
        SetValueColumn(*form_, SmallSheet());
        ClickCalculate();
        QVERIFY(form_->ProgressBar1->isHidden());
        QCOMPARE(errors_.size(), 1);
    }

    void progressReachesTheBar_data() {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QList<int>>("positions");

        // The progress values of the worked examples: 50, 100, 150 for the
        // small sheet; the last step's value shows as a full bar.
        QTest::newRow("worked example") << SmallSheet() << QList<int>{50, 100, 100};
        QTest::newRow("time accumulated by addition: 15 steps")
            << QStringList{"20", "100", "100", "1", "1", "10", "1", "1", "1", "3", "10"}
            << QList<int>{7, 13, 20, 27, 33, 40, 47, 53, 60, 67, 73, 80, 87, 93, 100};
        QTest::newRow("negative duration: one step, shown as an empty bar")
            << With(SmallSheet(), 9, "-1") << QList<int>{0};
    }

    void progressReachesTheBar() {
        QFETCH(QStringList, values);
        QFETCH(QList<int>, positions);
        SetValueColumn(*form_, values);
        QList<int> seen;
        QList<bool> visible;
        form_->SetStepObserver([&](int position) {
            seen << position;
            visible << form_->ProgressBar1->isVisible();
        });

        ClickCalculate();

        QCOMPARE(errors_, CapturedErrors());
        QCOMPARE(seen, positions);
        QCOMPARE(visible, QList<bool>(positions.size(), true));
        QCOMPARE(form_->ProgressBar1->value(), positions.back());
        QVERIFY(form_->ProgressBar1->isHidden());
        QVERIFY(form_->ProgressBar1->updatesEnabled()); // paints again after the run
    }

    void hiddenBarLeavesNothingOnTheScreen_data() {
        QTest::addColumn<bool>("nested"); // a short calculation nested in the long one
        QTest::newRow("one calculation") << false;
        QTest::newRow("a nested one hides the bar") << true;
    }

    // A run long enough to paint the bar; once it has ended, the screen shows
    // what it showed there before: hiding the bar erased it, also where a
    // nested calculation hid it while the outer one kept it from painting.
    void hiddenBarLeavesNothingOnTheScreen() {
        QFETCH(bool, nested);
        const QRect barArea(form_->ProgressBar1->mapTo(form_.get(), QPoint(0, 0)),
                            form_->ProgressBar1->size());
        const auto screenAtBar = [&] {
            QApplication::processEvents();
            return form_->screen()
                ->grabWindow(form_->winId(), barArea.x(), barArea.y(), barArea.width(),
                             barArea.height())
                .toImage();
        };
        const QImage before = screenAtBar();
        int barPaints = 0;
        PaintCounter counter(&barPaints);
        form_->ProgressBar1->installEventFilter(&counter);
        bool nestedDone = false;
        if (nested) {
            form_->SetStepObserver([&](int) {
                if (barPaints == 0 || nestedDone)
                    return;
                nestedDone = true;
                SetValueColumn(*form_, SmallSheet());
                ClickCalculate();
            });
        }
        // The second worked example on a fine grid: some 100 ms of steps with
        // the vector kernel on two cores, seconds without it.
        SetValueColumn(
            *form_, {"15", "300", "-20", "45.5", "12", "20", "7.8", "0.46", "0.5", "40", "2000"});

        ClickCalculate();

        QCOMPARE(errors_, CapturedErrors());
        QVERIFY(barPaints > 0);
        QCOMPARE(nestedDone, nested);
        QVERIFY(form_->ProgressBar1->isHidden());
        QCOMPARE(screenAtBar(), before);
    }

    void barShowsItsLastPositionUntilTheFirstStep() {
        SetValueColumn(*form_, SmallSheet());
        ClickCalculate(); // ends with a full bar, hidden
        SetValueColumn(*form_, With(SmallSheet(), 0, "x"));
        ClickCalculate();
        QVERIFY(form_->ProgressBar1->isVisible());
        QCOMPARE(form_->ProgressBar1->value(), 100);
    }

    void nestedCalculation_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("typed"); // into row, before the nested click
        QTest::addColumn<bool>("nestedFails");

        QTest::newRow("nested with fewer intervals") << 10 << "2" << false;
        QTest::newRow("nested with an emptied cell") << 0 << "" << true;
    }

    // A second click on Calculate during a calculation runs a complete
    // calculation inside it; the outer one then finishes with its own inputs,
    // so the first-started report is the one left, and it shows the texts
    // that calculation parsed, not the ones edited meanwhile.
    void nestedCalculation() {
        QFETCH(int, row);
        QFETCH(QString, typed);
        QFETCH(bool, nestedFails);
        SetValueColumn(*form_, SmallSheet());
        const QStringList nestedSheet = With(SmallSheet(), row, typed);
        int depth = 0;
        int nestedRuns = 0;
        QString areaAfterNested;
        bool barVisibleAfterNested = false;
        form_->SetStepObserver([&](int) {
            if (depth > 0 || nestedRuns > 0)
                return;
            ++depth;
            ++nestedRuns;
            form_->StringGrid1->setFocus();
            form_->StringGrid1->setCurrentCell(row, TStringGrid::kValueColumn);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
            QTest::keyClicks(QApplication::focusWidget(), typed);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            ClickCalculate();
            areaAfterNested = Area();
            barVisibleAfterNested = form_->ProgressBar1->isVisible();
            --depth;
        });

        ClickCalculate();

        QCOMPARE(nestedRuns, 1);
        QCOMPARE(ValueColumnOf(*form_), nestedSheet);
        if (nestedFails) {
            QCOMPARE(errors_.size(), 1);
            QCOMPARE(errors_.front().second, QString("'' is not a valid floating point value."));
            QCOMPARE(areaAfterNested, QString());
            QVERIFY(barVisibleAfterNested);
        } else {
            QCOMPARE(errors_, CapturedErrors());
            QCOMPARE(areaAfterNested, ExpectedReport(nestedSheet));
            QVERIFY(!barVisibleAfterNested);
        }
        QCOMPARE(Area(), ExpectedReport(SmallSheet()));
        QVERIFY(form_->ProgressBar1->isHidden());
        QVERIFY(form_->ProgressBar1->updatesEnabled());
    }

    void closeDuringACalculation_data() {
        QTest::addColumn<bool>("posted");   // the close arrives as an event, not a call
        QTest::addColumn<bool>("inNested"); // asked for inside a nested calculation

        QTest::newRow("close called") << false << false;
        QTest::newRow("close event waiting in the queue") << true << false;
        QTest::newRow("close called in a nested calculation") << false << true;
    }

    // The close is noted; the window stays until the outermost calculation
    // has returned, then closes at once.
    void closeDuringACalculation() {
        QFETCH(bool, posted);
        QFETCH(bool, inNested);
        SetValueColumn(*form_, SmallSheet());
        int steps = 0;
        int depth = 0;
        bool nestedStarted = false;
        bool closeAsked = false;
        QList<bool> visibleAtSteps;
        form_->SetStepObserver([&](int) {
            ++steps;
            visibleAtSteps << form_->isVisible();
            if (closeAsked)
                return;
            if (inNested && depth == 0) {
                if (nestedStarted)
                    return;
                nestedStarted = true;
                ++depth;
                form_->Button1->click();
                --depth;
                visibleAtSteps << form_->isVisible(); // the outer one still runs
                return;
            }
            closeAsked = true;
            if (posted)
                QMetaObject::invokeMethod(form_.get(), &QWidget::close, Qt::QueuedConnection);
            else
                form_->close();
        });

        // click() runs the command and returns without letting events
        // through, so whatever is seen below happened inside the command.
        form_->Button1->click();

        QVERIFY(closeAsked);
        QCOMPARE(steps, inNested ? 6 : 3);
        QCOMPARE(visibleAtSteps, QList<bool>(visibleAtSteps.size(), true));
        QVERIFY(!form_->isVisible());
        QCOMPARE(Area(), ExpectedReport(SmallSheet()));
        QCOMPARE(errors_, CapturedErrors());
    }

    // An open menu holds the calculation until it closes.
    void openMenuPausesTheCalculation() {
        SetValueColumn(*form_, SmallSheet());
        QString areaWhileMenuOpen = "(menu never closed)";
        bool menuWasOpen = false;
        int steps = 0;
        form_->SetStepObserver([&](int) {
            if (++steps != 1)
                return;
            form_->N1->popup(form_->mapToGlobal(QPoint(10, 10)));
            QTimer::singleShot(100, form_.get(), [&] {
                menuWasOpen = form_->N1->isVisible();
                areaWhileMenuOpen = Area();
                form_->N1->close();
            });
        });

        form_->Button1->click();

        QVERIFY(menuWasOpen);
        QCOMPARE(areaWhileMenuOpen, QString());
        QCOMPARE(Area(), ExpectedReport(SmallSheet()));
        QVERIFY(!form_->N1->isVisible());
    }

    void closeWhileIdleClosesAtOnce() {
        form_->close();
        QVERIFY(!form_->isVisible());
    }

    void capacity_data() {
        QTest::addColumn<QStringList>("values");

        // Row 0 may carry leading blanks, which lengthen its report line
        // without changing the calculation: that sets the report's size to
        // the character.
        const QStringList base = LongReportSheet(1000);
        const qsizetype baseCost = ReportCost(ExpectedReportLines(base));
        QVERIFY(baseCost < kResultAreaCapacity);
        const auto padded = [&](qsizetype cost) {
            return With(base, 0, QString(cost - baseCost, u' ') + base[0]);
        };
        QTest::newRow("fills the area exactly") << padded(kResultAreaCapacity);
        QTest::newRow("one character over") << padded(kResultAreaCapacity + 1);
        QTest::newRow("far over: 5000 intervals") << LongReportSheet(5000);
    }

    void capacity() {
        QFETCH(QStringList, values);
        form_->Richedit1->setPlainText(QStringLiteral("what the area held"));
        SetValueColumn(*form_, values);
        const QStringList lines = ExpectedReportLines(values);
        const bool fits = ReportCost(lines) <= kResultAreaCapacity;

        ClickCalculate();

        QCOMPARE(Area(), LinesThatFit(lines));
        if (fits) {
            QCOMPARE(errors_, CapturedErrors());
            QVERIFY(form_->ProgressBar1->isHidden());
        } else {
            QCOMPARE(errors_.size(), 1);
            QCOMPARE(errors_.front().second, QString("RichEdit line insertion error."));
            QVERIFY(Area().size() < ExpectedReport(values).size());
            QVERIFY(form_->ProgressBar1->isVisible());
        }
    }

    void reportIsPlainTextTheUserCannotUndo() {
        SetValueColumn(*form_, SmallSheet());
        ClickCalculate();
        QVERIFY(!form_->Richedit1->isReadOnly());
        QVERIFY(!form_->Richedit1->document()->isUndoAvailable());
        form_->Richedit1->undo();
        QCOMPARE(Area(), ExpectedReport(SmallSheet()));
    }

    // A report of 2000 nodes is shown whole, line for line. (How fast the
    // area takes it is measured by the window benchmark.)
    void longReportIsShownWhole() {
        const QStringList values = LongReportSheet(2000);
        const QStringList expected = ExpectedReportLines(values);
        std::vector<std::string> lines;
        for (const QString& line : expected)
            lines.push_back(line.toStdString());
        ShowReportLines(form_->Richedit1, lines);
        QCOMPARE(Area(), ExpectedReport(values));
    }
};

REGISTER_UI_TEST(CalculateTest);

#include "calculate_test.moc"
