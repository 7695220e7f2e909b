// The menu commands that save the last result's profile and history as CSV
// tables: what they write, and what they say when there is nothing to save
// or the file cannot be written.

#include "ui_test_support.h"

#include "core/analytic.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <optional>

namespace {

// Returns no rows both when the file can't be opened and when a row lacks its CR. Callers compare
// the row count first, which ends the test before any row is indexed.
QList<QStringList> ReadTable(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QList<QStringList> rows;
    for (const QByteArray& line : bytes.split('\n')) {
        // Splitting leaves an empty piece after the final LF. A blank CR LF row isn't skipped
        // here: its CR makes it a row with one empty field.
        if (line.isEmpty())
            continue;
        if (!line.endsWith('\r'))
            return {}; // every row ends in CR LF
        rows << QString::fromLatin1(line.chopped(1)).split(',');
    }
    return rows;
}

// strtod reads the leading number and gives 0 for text that has none.
double Number(const QString& text) {
    return std::strtod(text.toLatin1().constData(), nullptr);
}

} // namespace

class TableCommandsTest : public QObject {
    Q_OBJECT

private:
    CapturedErrors errors_;
    std::unique_ptr<TForm1> form_;
    QList<FileDialogRequest> asked_;
    // The path the chooser hands back. It isn't reset between tests, so a test sets it before
    // triggering a command that asks for a file.
    std::optional<QString> answer_;

private slots:
    void init() {
        errors_.clear();
        asked_.clear();
        form_ = MakeShownForm(&errors_);
        // Takes the place of the file dialog and keeps each request, so that a test can see
        // whether and how the form asked.
        form_->SetFileChooser([this](const FileDialogRequest& request) {
            asked_ << request;
            return answer_;
        });
    }
    void cleanup() { form_.reset(); }

    void nothingToSaveBeforeACalculation() {
        for (QAction* item : {form_->ProfileTableItem, form_->HistoryTableItem}) {
            // Cleared for each command, so that the second must give the message itself and not
            // add to the first one's.
            errors_.clear();
            item->trigger();
            QCOMPARE(errors_,
                     CapturedErrors({{"ui_tests", "Таблицу можно сохранить после расчета: расчет "
                                                  "еще не выполнялся."}}));
        }
        // The refusal comes before the question for a file name.
        QVERIFY(asked_.isEmpty());
    }

    // The tables hold the last result to the bit, and the exact solution.
    void savesTheLastResult() {
        SetValueColumn(*form_, SmallSheet());
        form_->Button1Click();
        const SharedResult result = form_->LastResult();
        QTemporaryDir folder;

        // Given without an extension, while the table is read back from profile.csv: the command
        // has to add it.
        answer_ = folder.filePath("profile");
        form_->ProfileTableItem->trigger();
        QCOMPARE(errors_, CapturedErrors());
        QCOMPARE(asked_.back().nameFilters, QStringList({"Таблицы CSV (*.csv)"}));
        const QList<QStringList> profile = ReadTable(folder.filePath("profile.csv"));
        // One header row and one row per node, hence the i + 1 below.
        QCOMPARE(profile.size(), qsizetype(result->T.size() + 1));
        QCOMPARE(profile[0], QStringList({"i", "x", "T", "T_exact"}));
        for (std::size_t i = 0; i < result->T.size(); ++i) {
            const QStringList& row = profile[qsizetype(i + 1)];
            QCOMPARE(row[0].toInt(), int(i));
            QCOMPARE(Number(row[1]), double(i)); // H = 4, N = 4
            QCOMPARE(Number(row[2]), result->T[i]);
            QCOMPARE(Number(row[3]),
                     AnalyticTemperature(result->input, result->EndTime(), double(i)).value());
        }

        answer_ = folder.filePath("history.csv");
        form_->HistoryTableItem->trigger();
        QCOMPARE(errors_, CapturedErrors());
        const QList<QStringList> history = ReadTable(folder.filePath("history.csv"));
        QCOMPARE(history.size(), qsizetype(result->history.size() + 1));
        QCOMPARE(history[0].size(), 7);
        // The last history row belongs to the end of the run, so its column 3 equals the final
        // temperature of the last node.
        QCOMPARE(Number(history.back()[0]), result->EndTime());
        QCOMPARE(Number(history.back()[3]), result->T.back());
    }

    // A report longer than the area takes still leaves the whole result to
    // the tables.
    void tablesHoldEveryNodeOfALongReport() {
        QStringList sheet = SmallSheet();
        sheet[9] = "1e-6"; // two steps
        sheet[10] = "5000";
        SetValueColumn(*form_, sheet);
        form_->Button1Click();
        QCOMPARE(errors_, CapturedErrors({{"ui_tests", "RichEdit line insertion error."}}));
        QTemporaryDir folder;
        answer_ = folder.filePath("profile.csv");
        form_->ProfileTableItem->trigger();
        const QList<QStringList> profile = ReadTable(folder.filePath("profile.csv"));
        // 5000 intervals have 5001 nodes, numbered 0 to 5000, and the header makes 5002 rows.
        QCOMPARE(profile.size(), 5002);
        QCOMPARE(profile.back()[0], QString("5000"));
        QCOMPARE(Number(profile.back()[2]), form_->LastResult()->T.back());
    }

    void aFailedSaveSaysWhy() {
        SetValueColumn(*form_, SmallSheet());
        form_->Button1Click();
        QTemporaryDir folder;
        // The folder nowhere doesn't exist, so the file can't be created; the empty listing below
        // shows that the command made neither.
        answer_ = folder.filePath("nowhere/profile.csv");
        form_->ProfileTableItem->trigger();
        QCOMPARE(errors_, CapturedErrors({{"ui_tests", "Invalid filename."}}));
        QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
    }
};

REGISTER_UI_TEST(TableCommandsTest);

#include "table_commands_test.moc"
