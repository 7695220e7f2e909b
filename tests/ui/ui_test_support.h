#pragma once

// What the window tests share: a shown and active main window, keys sent the
// way the keyboard sends them (to whatever has focus), and the error display
// captured instead of shown.

#include "ui/plot_window.h"
#include "ui/tform1.h"

#include "core/sheet.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

// Counts the paint events of the widgets it is installed on.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(int* paints) : paints_(paints) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int* paints_;
};

// Collected (caption, text) pairs of the error display.
using CapturedErrors = QList<std::pair<QString, QString>>;

// A shown, active window whose errors go into *errors.
std::unique_ptr<TForm1> MakeShownForm(CapturedErrors* errors);

// The value column, rows 0..10.
QStringList ValueColumnOf(const TForm1& form);
void SetValueColumn(TForm1& form, const QStringList& values);
// Types the values into rows 0..10 with the keyboard, from row 0 downwards.
void TypeValueColumn(TForm1& form, const QStringList& values);

// A file's bytes, or "(cannot be read)".
QByteArray FileBytes(const QString& path);
// The values as the grid's value column holds them (rows 0..10).
ValueColumn ColumnOf(const QStringList& values);

// The sheet of a small, quick calculation: 4 intervals, three steps.
QStringList SmallSheet();
// A plate of 300 intervals whose run takes a few hundred milliseconds.
QStringList LongSheet();

// Opens the plot window with its menu command and waits until it shows;
// null when it did not open.
TPlotWindow* OpenPlotWindow(TForm1& form);
// Sets the value column and runs Calculate.
void CalculateSheet(TForm1& form, const QStringList& sheet);

// The report lines the core makes for these value texts.
QStringList ExpectedReportLines(const QStringList& values);
// The same lines as the result area holds them, each followed by a line break.
QString ExpectedReport(const QStringList& values);

// Registers a test class for the test program's main().
using TestRunner = std::function<int(int argc, char** argv)>;
int RegisterUiTest(TestRunner runner);
const QList<TestRunner>& RegisteredUiTests();

#define REGISTER_UI_TEST(TestClass)                                                                \
    [[maybe_unused]] static const int registered##TestClass =                                      \
        RegisterUiTest([](int argc, char** argv) {                                                 \
            TestClass test;                                                                        \
            return QTest::qExec(&test, argc, argv);                                                \
        })
