// The command line's report file against the window's: a data file loaded
// into the window, calculated and saved from the menu gives the very bytes
// that "platefield --rtf" gives for it without a display, up to the result
// area's capacity and past it. And a data file named at the start is loaded
// as the menu loads it.

#include "ui_test_support.h"

#include "ui/result_area.h"
#include "ui/string_grid.h"

#include "files/data_file.h"

#include <QAction>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The worked example of the command line's tests.
const QStringList kWorkedExample{"15",  "300",  "-20", "45.5", "12", "20",
                                 "7.8", "0.46", "0.5", "30",   "5"};

QStringList With(QStringList values, int row, const QString& text) {
    values[row] = text;
    return values;
}

// The cost of a report in the result area: each line and two characters.
qsizetype ReportCost(const QStringList& values) {
    qsizetype cost = 0;
    for (const QString& line : ExpectedReportLines(values))
        cost += line.size() + 2;
    return cost;
}

// A one-step sheet of 1000 intervals whose report costs exactly `cost`,
// lengthened by blanks before the first value (which read as the same number).
QStringList SheetOfCost(qsizetype cost) {
    const QStringList base = With(With(kWorkedExample, 9, "-1"), 10, "1000");
    return With(base, 0, QString(cost - ReportCost(base), u' ') + base[0]);
}

struct CommandLineRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The program as a script starts it: without any display.
CommandLineRun RunPlatefield(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(PLATEFIELD_BINARY), arguments);
    CommandLineRun run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

class CommandLineRtfTest : public QObject {
    Q_OBJECT

private:
    CapturedErrors errors_;
    std::unique_ptr<TForm1> form_;
    std::unique_ptr<QTemporaryDir> folder_;

    QString File(const QString& name) const { return folder_->filePath(name); }

private slots:
    void init() {
        errors_.clear();
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
        form_ = MakeShownForm(&errors_);
    }

    void cleanup() {
        form_.reset();
        folder_.reset();
    }

    void sameBytesAsTheWindowsSave_data() {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QByteArray>("file"); // the data file's bytes

        QTest::newRow("worked example")
            << kWorkedExample << EncodeDataFile(ColumnOf(kWorkedExample));
        QTest::newRow("decimal commas in the file")
            << With(With(kWorkedExample, 3, "45.5"), 7, "0.46")
            << EncodeDataFile(ColumnOf(With(With(kWorkedExample, 3, "45,5"), 7, "0,46")));
        const QStringList full = SheetOfCost(kResultAreaCapacity);
        QTest::newRow("fills the result area exactly") << full << EncodeDataFile(ColumnOf(full));
        const QStringList over = SheetOfCost(kResultAreaCapacity + 1);
        QTest::newRow("one character over") << over << EncodeDataFile(ColumnOf(over));
    }

    void sameBytesAsTheWindowsSave() {
        QFETCH(QStringList, values);
        QFETCH(QByteArray, file);
        const QString data = File("plate.dn");
        QFile out(data);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();
        const bool fits = ReportCost(values) <= kResultAreaCapacity;

        form_->LoadInputFile(data);
        QCOMPARE(ValueColumnOf(*form_), values);
        QTest::mouseClick(form_->Button1, Qt::LeftButton);
        form_->SetFileChooser(
            [&](const FileDialogRequest&) -> std::optional<QString> { return File("window.doc"); });
        form_->N2->trigger();
        const CommandLineRun run = RunPlatefield({"--rtf", File("command-line.doc"), data});

        if (fits) {
            QCOMPARE(errors_, CapturedErrors());
            QCOMPARE(run.exitCode, 0);
            QCOMPARE(run.err, QByteArray());
            QCOMPARE(FileBytes(File("command-line.doc")), FileBytes(File("window.doc")));
        } else {
            // The window refuses the line that does not fit (and would save
            // the lines before it); the command line writes no report file.
            QCOMPARE(errors_.size(), 1);
            QCOMPARE(errors_.front().second, QString("RichEdit line insertion error."));
            QCOMPARE(run.exitCode, 1);
            QCOMPARE(run.err, QByteArray("RichEdit line insertion error.\n"));
            QVERIFY(!QFile::exists(File("command-line.doc")));
        }
        QCOMPARE(run.out, QByteArray());
    }

    // A file named at the start is loaded as the menu's load does: the
    // comma rule applies, and a failure shows and leaves the grid alone.
    void loadInputFile() {
        const QString data = File("plate.dn");
        QFile out(data);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("1,5\r\n2\r\n");
        out.close();
        form_->LoadInputFile(data);
        QCOMPARE(errors_, CapturedErrors());
        QCOMPARE(ValueColumnOf(*form_),
                 QStringList({"1.5", "2", "", "", "", "", "", "", "", "", ""}));

        form_->LoadInputFile(File("missing.dn"));
        QCOMPARE(errors_.size(), 1);
        QCOMPARE(errors_.front().second, QString("File not found."));
        QCOMPARE(ValueColumnOf(*form_).front(), QString("1.5"));
    }
};

REGISTER_UI_TEST(CommandLineRtfTest);

#include "command_line_rtf_test.moc"
