#pragma once

// The main window: the parameter grid, the Calculate button, the result area
// and the menu of file commands.
//
// How a calculation flows (Button1Click):
//   grid texts (value column, rows 0..10), the body and R beside the grid
//     -> ReadInputData           parse; the first bad row ends it, then R
//     -> Calculate (core/solver.h: the production solver, telling after
//        each step where the run is and the work done, for the time left)
//          onStep notes the progress value and counts down to the next
//          reading of the clock (the count is the steps: the model time
//          reached, the time left); at most every 5 ms and once after the
//          last step it sets the bar and lets waiting events through: the
//          window stays responsive, and a second click on Calculate runs a
//          whole nested calculation there. The bar paints in those passes
//          only, at most 25 times a second.
//          Each snapshot of the field goes into the run's history and, when
//          a frame is due (40 to 200 ms after the last one, the first one
//          too), to the plot window when it is open.
//     -> BuildReport             from the texts that were parsed above (a
//                                cylinder's or sphere's lines after the rows)
//     -> result area             replaced line by line
//     -> the last result         inputs, field and history, for the plot
//                                window (which shows it) and the tables
// Any failure ends the command and goes to the one error display.
//
// A close asked for while a calculation runs is remembered and carried out
// once the outermost calculation has returned.
//
// Where each concern is: the widgets and the window's own events here
// (tform1.cpp); running and stopping a calculation in calculation_run.cpp,
// with its progress in progress_follower.h and its snapshots' way to the plot
// in live_plot_feed.h; the file commands in file_commands.cpp; the plot
// window's opening and place in plot_commands.cpp.

#include "ui/error_display.h"
#include "ui/file_dialog.h"
#include "ui/plot_data.h"

#include "core/sheet.h"
#include "core/solver.h"
#include "files/data_file.h"

#include <QMainWindow>

#include <cstdint>
#include <functional>

class QAction;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QPlainTextEdit;
class TPlotWindow;
class TStringGrid;

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QLabel* Label1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    TStringGrid* StringGrid1 = nullptr;
    QPushButton* Button1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QPlainTextEdit* Richedit1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* N1 = nullptr;
    QAction* N2 = nullptr;
    QAction* N3 = nullptr;
    QAction* N4 = nullptr;
    TFileDialog OpenDialog1;
    TFileDialog SaveDialog1;
    // Beside the report and data commands: the tables of the last result
    // and the plot window.
    QAction* ProfileTableItem = nullptr;
    QAction* HistoryTableItem = nullptr;
    QAction* PlotItem = nullptr;
    // Ends the running calculation and every one nested in it (also Esc,
    // outside a cell editor); enabled while one runs.
    QAction* StopItem = nullptr;
    // The elapsed and remaining time of a run that has lasted two seconds,
    // under the progress bar; after a stop, until the next command, the
    // notice "Расчет прерван на t = … сек".
    QLabel* TimeLabel = nullptr;
    TFileDialog TableDialog;
    // Beside the grid, under its frame: the body ("пластина", "длинный
    // цилиндр", "шар", in the order of Body) and a cylinder's or sphere's
    // inner radius (the grid's number syntax and key filter; disabled for
    // the plate), and for a solid body the note that fluid 1 takes no part.
    QLabel* BodyLabel = nullptr;
    QComboBox* BodyBox = nullptr;
    QLabel* RadiusLabel = nullptr;
    QLineEdit* RadiusEdit = nullptr;
    QLabel* SolidBodyNote = nullptr;

    // The body chosen, and the choice as loading a data file makes it.
    Body ChosenBody() const;
    void ChooseBody(Body body, const QString& radius);

    // Puts the labels into the grid and the grid into its starting state.
    void FormCreate();

    // The key filter of the grid: key becomes the character to use, or a null
    // QChar when it is discarded.
    void StringGrid1KeyPress(QChar& key);

    void Button1Click();          // Calculate
    void N2Click();               // save the report
    void N3Click();               // save the input data
    void N4Click();               // load the input data
    void ProfileTableItemClick(); // saves the last result's profile as CSV
    void HistoryTableItemClick(); // saves the last result's history as CSV
    void PlotItemClick();         // shows the plot window
    void StopItemClick();         // stops the running calculations

    // The plot window once it has been opened, else null.
    TPlotWindow* PlotWindow() const { return plot_; }
    // The last finished calculation (null before the first).
    const SharedResult& LastResult() const { return lastResult_; }

    // Loads a data file into the grid as the load command does; a failure
    // goes to the error display.
    void LoadInputFile(const QString& path);

    // Replaces the modal error box.
    void SetErrorSink(ErrorSink sink);
    // Replaces the file dialogs of both OpenDialog1 and SaveDialog1.
    void SetFileChooser(const FileChooser& chooser);
    // Called after every calculation step with the position the bar shows.
    void SetStepObserver(std::function<void(int position)> observer);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    // A save through SaveDialog1 with its filter and default extension.
    void SaveThroughDialog(int filterIndex, const QString& extension,
                           const std::function<void(const QString& path)>& save);
    // A table of the last result through TableDialog, or the error that
    // there is none yet.
    void SaveTable(
        const std::function<void(const CalculationResult& result, const QString& path)>& save);
    void Calculate();
    SheetTexts GridValueTexts() const;
    // Every command of the window starts by taking down the notice of a
    // stopped run.
    void EndStopNotice();
    ValueColumn GridValueColumn() const;
    // The body's controls: the radius enabled for a cylinder or sphere, the
    // note shown for a solid one.
    void CreateBodyControls(QWidget* client);
    void UpdateBodyControls();
    // The plot window shows the last finished calculation (`exact`, when
    // known, its exact solution; `liveRun`, the run whose live frames it
    // ends, or 0).
    void ShowLastResult(ExactSolution exact = {}, int liveRun = 0);
    // The plot window beside this one, within the screen's available area;
    // this one moves aside where there is no room.
    void PlacePlotWindow();

    // The live feed of a calculation reads the plot window, numbers its runs
    // and puts the plot back to the last result.
    friend class LivePlotFeed;

    ErrorDisplay errorDisplay_;
    FileChooser chooser_;
    TPlotWindow* plot_ = nullptr;
    SharedResult lastResult_;
    int runs_ = 0;
    std::function<void(int)> stepObserver_;
    int calculationDepth_ = 0;
    bool stopRequested_ = false;
    // The notice of the present stop, set by the first run it ends.
    QString stopNotice_;
    bool stopNoticeShown_ = false;
    bool closePending_ = false;
};
