#include "ui/result_area.h"

#include "core/error.h"

#include <QString>
#include <QTextEdit>

namespace {
constexpr qsizetype kLineBreakCost = 2;
constexpr std::string_view kInsertionError = "RichEdit line insertion error";
} // namespace

void ShowReportLines(QTextEdit* area, const std::vector<std::string>& lines) {
    area->clear();
    // The accepted lines are gathered and handed over in one piece: laying the
    // document out once per line would make a long report slow to show.
    QString text;
    qsizetype used = 0;
    bool refused = false;
    for (const std::string& line : lines) {
        const QString paragraph = QString::fromStdString(line);
        if (used + paragraph.size() + kLineBreakCost > kResultAreaCapacity) {
            refused = true;
            break;
        }
        text += paragraph;
        text += u'\n';
        used += paragraph.size() + kLineBreakCost;
    }
    area->setPlainText(text);
    if (refused)
        Fail(kInsertionError);
}
