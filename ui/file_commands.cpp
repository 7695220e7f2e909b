// The main window's file commands: the report, the input data and the
// tables of the last result, each through its dialog and the error display.

#include "ui/tform1.h"

#include "ui/string_grid.h"

#include "core/analytic.h"
#include "core/error.h"
#include "files/csv_table.h"
#include "files/data_file.h"
#include "files/report_file.h"

#include <QPlainTextEdit>

void TForm1::N2Click() {
    EndStopNotice();
    errorDisplay_.Run([this] {
        SaveDialog1.FilterIndex = 1;
        SaveDialog1.DefaultExt = QStringLiteral("doc");
        if (!SaveDialog1.Execute())
            return;
        SaveReport(SaveDialog1.FileName, Richedit1->toPlainText());
    });
}

void TForm1::N3Click() {
    EndStopNotice();
    errorDisplay_.Run([this] {
        SaveDialog1.FilterIndex = 2;
        SaveDialog1.DefaultExt = QStringLiteral("dn");
        if (!SaveDialog1.Execute())
            return;
        SaveInputData(SaveDialog1.FileName, GridValueColumn());
    });
}

void TForm1::N4Click() {
    EndStopNotice();
    errorDisplay_.Run([this] {
        if (!OpenDialog1.Execute())
            return;
        LoadInputFile(OpenDialog1.FileName);
    });
}

void TForm1::LoadInputFile(const QString& path) {
    errorDisplay_.Run([this, &path] {
        LoadInputData(path, [this](int row, const QString& text) {
            StringGrid1->SetCellText(TStringGrid::kValueColumn, row, text);
        });
    });
}

const CalculationResult& TForm1::ResultToSave() const {
    if (!lastResult_)
        Fail("Таблицу можно сохранить после расчета: расчет еще не выполнялся");
    return *lastResult_;
}

void TForm1::ProfileTableItemClick() {
    EndStopNotice();
    errorDisplay_.Run([this] {
        const CalculationResult& result = ResultToSave();
        if (!TableDialog.Execute())
            return;
        SaveProfileTable(TableDialog.FileName, result.input.H, result.T, result.EndTime(),
                         ExactSolutionOf(result.input));
    });
}

void TForm1::HistoryTableItemClick() {
    EndStopNotice();
    errorDisplay_.Run([this] {
        const CalculationResult& result = ResultToSave();
        if (!TableDialog.Execute())
            return;
        SaveHistoryTable(TableDialog.FileName, result.input.H, result.input.N, result.history,
                         ExactSolutionOf(result.input));
    });
}
