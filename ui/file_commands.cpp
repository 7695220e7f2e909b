// The main window's file commands: the report, the input data and the
// tables of the last result, each through its dialog and the error display.

#include "ui/tform1.h"

#include "ui/string_grid.h"

#include "core/analytic.h"
#include "core/error.h"
#include "files/csv_table.h"
#include "files/data_file.h"
#include "files/report_file.h"

#include <QLineEdit>
#include <QPlainTextEdit>

// A save through SaveDialog1 with its filter at `filterIndex` and the
// default extension that goes with it.
void TForm1::SaveThroughDialog(int filterIndex, const QString& extension,
                               const std::function<void(const QString& path)>& save) {
    EndStopNotice();
    errorDisplay_.Run([&] {
        // The report and the input data share this dialog, so both settings are made anew before
        // each use. The index counts from 1.
        SaveDialog1.FilterIndex = filterIndex;
        SaveDialog1.DefaultExt = extension;
        // A cancelled dialog ends only this lambda: nothing is saved and no error is shown.
        if (!SaveDialog1.Execute())
            return;
        save(SaveDialog1.FileName);
    });
}

void TForm1::N2Click() {
    SaveThroughDialog(1, QStringLiteral("doc"),
                      [this](const QString& path) { SaveReport(path, Richedit1->toPlainText()); });
}

void TForm1::N3Click() {
    SaveThroughDialog(2, QStringLiteral("dn"), [this](const QString& path) {
        // The grid, the body and the radius are read here, after the dialog has closed, and saved
        // as they stand then.
        SaveInputData(path, GridValueColumn(), ChosenBody(), RadiusEdit->text());
    });
}

void TForm1::N4Click() {
    EndStopNotice();
    errorDisplay_.Run([this] {
        if (!OpenDialog1.Execute())
            return;
        // LoadInputFile() has a Run() of its own, which shows a failed load; the outer Run() then
        // sees no exception, so there is one message, not two.
        LoadInputFile(OpenDialog1.FileName);
    });
}

void TForm1::LoadInputFile(const QString& path) {
    errorDisplay_.Run([this, &path] {
        // The rows reach the grid one by one through this callback, the body only after the whole
        // load. If the load throws, rows already set stay and the body is unchanged.
        const BodyChoice body = LoadInputData(path, [this](int row, const QString& text) {
            StringGrid1->SetCellText(TStringGrid::kValueColumn, row, text);
        });
        ChooseBody(body.body, body.radius);
    });
}

void TForm1::SaveTable(
    const std::function<void(const CalculationResult& result, const QString& path)>& save) {
    EndStopNotice();
    errorDisplay_.Run([&] {
        // Calculate() sets lastResult_ only once the solver has returned, so a stopped run leaves
        // the earlier result to be saved.
        if (!lastResult_)
            Fail("Таблицу можно сохранить после расчета: расчет еще не выполнялся");
        if (!TableDialog.Execute())
            return;
        save(*lastResult_, TableDialog.FileName);
    });
}

void TForm1::ProfileTableItemClick() {
    SaveTable([](const CalculationResult& result, const QString& path) {
        // The values come from the input stored with the result, so the table fits its run even if
        // the grid was edited since.
        SaveProfileTable(path, result.input.H, result.T, result.EndTime(),
                         ExactSolutionOf(result.input), result.input.body, result.input.R);
    });
}

void TForm1::HistoryTableItemClick() {
    SaveTable([](const CalculationResult& result, const QString& path) {
        SaveHistoryTable(path, result.input.H, result.input.N, result.history,
                         ExactSolutionOf(result.input));
    });
}
