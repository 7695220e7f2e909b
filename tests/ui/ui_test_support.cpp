/*
 * Sets up forms for the UI tests, drives them and works out what they should show. A test gets a
 * shown form whose errors go to a list, fills the value column either directly or by key presses,
 * runs the calculation and can compare the report with one built straight from the solver. The
 * list of test runners that registration fills is kept here too.
 */
#include "ui_test_support.h"

#include "ui/string_grid.h"

#include "core/report.h"
#include "core/solver.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTest>

bool PaintCounter::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Paint)
        ++*paints_;
    // Returning false lets the event go on to the widget, so counting doesn't change the painting.
    return false;
}

// The sink keeps the bare pointer, so the list must outlive the form.
std::unique_ptr<TForm1> MakeShownForm(CapturedErrors* errors) {
    auto form = std::make_unique<TForm1>();
    form->SetErrorSink([errors](const QString& caption, const QString& text) {
        errors->append({caption, text});
    });
    form->show();
    form->activateWindow();
    // Tests send keys to QApplication::focusWidget(), which is null while no window of the program
    // is active.
    if (!QTest::qWaitForWindowActive(form.get()))
        qWarning("the window did not become active");
    return form;
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(cannot be read)";
    return file.readAll();
}

ValueColumn ColumnOf(const QStringList& values) {
    ValueColumn column;
    for (int row = 0; row < kRowCount; ++row)
        column[row] = values.value(row);
    return column;
}

QStringList ValueColumnOf(const TForm1& form) {
    QStringList values;
    for (int row = 0; row < kRowCount; ++row)
        values << form.StringGrid1->CellText(TStringGrid::kValueColumn, row);
    return values;
}

void SetValueColumn(TForm1& form, const QStringList& values) {
    // value(row) gives an empty string past the end of the list, so a short list blanks the
    // remaining cells.
    for (int row = 0; row < kRowCount; ++row)
        form.StringGrid1->SetCellText(TStringGrid::kValueColumn, row, values.value(row));
}

void TypeValueColumn(TForm1& form, const QStringList& values) {
    form.StringGrid1->setFocus();
    form.StringGrid1->setCurrentCell(0, TStringGrid::kValueColumn);
    for (int row = 0; row < kRowCount; ++row) {
        // Backspace first, so that an empty value empties the cell too.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QTest::keyClicks(QApplication::focusWidget(), values.value(row));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    }
}

QStringList SmallSheet() {
    return {"20", "100", "100", "1", "1", "4", "2.5", "1", "1", "1", "4"};
}

QStringList LongSheet() {
    return {"20", "100", "0", "10", "100", "100", "1", "1", "1", "400", "300"};
}

TPlotWindow* OpenPlotWindow(TForm1& form) {
    form.PlotItem->trigger();
    TPlotWindow* plot = form.PlotWindow();
    if (plot != nullptr)
        (void)QTest::qWaitForWindowExposed(plot);
    return plot;
}

void CalculateSheet(TForm1& form, const QStringList& sheet) {
    SetValueColumn(form, sheet);
    form.Button1Click();
}

QStringList ExpectedReportLines(const QStringList& values) {
    SheetTexts texts;
    for (int row = 0; row < kRowCount; ++row)
        texts[row] = values.value(row).toStdString();
    // The solver runs here without the window, so a comparison checks what the form passes in and
    // shows, not the solver's numbers.
    const std::vector<double> T = CalculateTemperatureField(ReadInputData(texts), [](int) {});
    QStringList lines;
    for (const std::string& line : BuildReport(kRowLabels, texts, T))
        lines << QString::fromStdString(line);
    return lines;
}

QString ExpectedReport(const QStringList& values) {
    QString report;
    for (const QString& line : ExpectedReportLines(values))
        report += line + u'\n';
    return report;
}

namespace {
QList<TestRunner>& Registry() {
    // Built on the first call, so runners can register from static initialisers of other files
    // whatever order those run in.
    static QList<TestRunner> runners;
    return runners;
}
} // namespace

int RegisterUiTest(TestRunner runner) {
    Registry().append(std::move(runner));
    return int(Registry().size());
}

const QList<TestRunner>& RegisteredUiTests() {
    return Registry();
}
