#include "ui/result_area.h"

#include "core/error.h"
#include "core/report.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QString>
#include <QTextCursor>
#include <QTextDocument>

#include <functional>

namespace {

// The old content is removed and the lines appended inside one edit block,
// so that the document is laid out once when the block ends rather than once
// per line, and the area keeps its scroll bar through the replacement instead
// of dropping it and laying the text out again at the wider width; the block
// ends on every way out, a refused line included, which shows the lines
// before it.
// The filling is not an edit the user could undo: the undo history is
// dropped (switching it off clears it) and switched on again afterwards.
class ReportFilling {
public:
    explicit ReportFilling(QPlainTextEdit* area) : area_(area), cursor_(area->document()) {
        area->document()->setUndoRedoEnabled(false);
        cursor_.beginEditBlock();
        cursor_.select(QTextCursor::Document);
        cursor_.removeSelectedText();
    }
    ReportFilling(const ReportFilling&) = delete;
    ReportFilling& operator=(const ReportFilling&) = delete;
    ~ReportFilling() {
        cursor_.endEditBlock();
        cursor_.document()->setUndoRedoEnabled(true);
        // A new report is read from its first line. (Moving the caret there
        // instead would lay the text out once more for it.)
        area_->verticalScrollBar()->setValue(0);
    }

    // Each line becomes one paragraph followed by a line break.
    void Append(const QString& lines) { cursor_.insertText(lines); }

private:
    QPlainTextEdit* area_;
    QTextCursor cursor_;
};

} // namespace

namespace {

// Fills the area with the lines `produce` hands its sink, as far as they
// fit: the lines beyond the first refused one are never made.
void ShowFitting(QPlainTextEdit* area, const std::function<void(const ReportLineSink&)>& produce) {
    // The lines that fit go in as one text, which the area takes far faster
    // than line after line; what is shown is the same, and a line that does
    // not fit still leaves every line before it in place.
    ResultAreaText fitting;
    bool refused = false;
    produce([&](std::string_view line) {
        refused = !fitting.Append(line);
        return !refused;
    });
    {
        ReportFilling filling(area);
        filling.Append(fitting.text());
    }
    if (refused)
        Fail(kResultAreaFullMessage);
}

} // namespace

void ShowReportLines(QPlainTextEdit* area, const std::vector<std::string>& lines) {
    ShowFitting(area, [&](const ReportLineSink& sink) {
        for (const std::string& line : lines) {
            if (!sink(line))
                return;
        }
    });
}

void ShowReport(QPlainTextEdit* area, const SheetTexts& values, std::span<const double> T) {
    ShowReport(area, values, ReportedBody{}, T);
}

void ShowReport(QPlainTextEdit* area, const SheetTexts& values, const ReportedBody& body,
                std::span<const double> T) {
    ShowFitting(
        area, [&](const ReportLineSink& sink) { WriteReport(kRowLabels, values, body, T, sink); });
}
