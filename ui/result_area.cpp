#include "ui/result_area.h"

#include "core/error.h"

#include <QString>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {

constexpr qsizetype kLineBreakCost = 2;
constexpr std::string_view kInsertionError = "RichEdit line insertion error";

// Lines are appended inside one edit block, so that the document is laid
// out once when the block ends rather than once per line; the block ends on
// every way out, a refused line included, which shows the lines before it.
// The filling is not an edit the user could undo: the undo history is
// dropped (switching it off clears it) and switched on again afterwards.
class ReportFilling {
public:
    explicit ReportFilling(QTextEdit* area) : cursor_(area->document()) {
        area->document()->setUndoRedoEnabled(false);
        area->clear();
        cursor_.movePosition(QTextCursor::End);
        cursor_.beginEditBlock();
    }
    ReportFilling(const ReportFilling&) = delete;
    ReportFilling& operator=(const ReportFilling&) = delete;
    ~ReportFilling() {
        cursor_.endEditBlock();
        cursor_.document()->setUndoRedoEnabled(true);
    }

    void Append(const QString& line) {
        cursor_.insertText(line);
        cursor_.insertBlock();
    }

private:
    QTextCursor cursor_;
};

} // namespace

void ShowReportLines(QTextEdit* area, const std::vector<std::string>& lines) {
    ReportFilling filling(area);
    qsizetype used = 0;
    for (const std::string& line : lines) {
        const QString paragraph = QString::fromStdString(line);
        const qsizetype cost = paragraph.size() + kLineBreakCost;
        if (used + cost > kResultAreaCapacity)
            Fail(kInsertionError);
        filling.Append(paragraph);
        used += cost;
    }
}
