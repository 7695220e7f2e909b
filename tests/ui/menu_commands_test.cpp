// The three menu commands on the real window, with a file chooser that
// answers for the dialogs: what each dialog is asked, the default
// extensions, the remembered paths, cancelling, and errors.

#include "ui_test_support.h"

#include "ui/file_dialog.h"

#include "files/data_file.h"
#include "files/report_file.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// Answers the dialogs in turn and keeps what each was asked.
struct ScriptedChooser {
    // Filled before the answer is looked up, so cancelled dialogs are recorded too and back() is
    // the latest one.
    QList<FileDialogRequest> requests;
    // An empty optional stands for a cancelled dialog. When the list has run out the dialog counts
    // as cancelled as well, so an unplanned one cannot stop the test.
    QList<std::optional<QString>> answers;

    // The returned function keeps a pointer to this object, so the object must stay at its address
    // for as long as the function may be called.
    FileChooser Function() {
        return [this](const FileDialogRequest& request) -> std::optional<QString> {
            requests << request;
            if (answers.isEmpty())
                return std::nullopt;
            return answers.takeFirst();
        };
    }
};

// Creates the file or replaces its contents. It is closed on return, so a command run afterwards
// reads the complete bytes.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// One text for each of the eleven rows, used to overwrite the column so that a load, or the lack
// of one, can be seen.
const QStringList kOtherValues{"9", "9", "9", "9", "9", "9", "9", "9", "9", "9", "9"};

} // namespace

class MenuCommandsTest : public QObject {
    Q_OBJECT

private:
    CapturedErrors errors_;
    std::unique_ptr<TForm1> form_;
    ScriptedChooser chooser_;
    std::unique_ptr<QTemporaryDir> folder_;

    // Only builds a path in the scratch folder; nothing has to exist there, and the name may
    // contain a subfolder.
    QString File(const QString& name) const { return folder_->filePath(name); }
    // Any name other than N2 and N3 yields N4, so a further command would need a case of its own
    // here.
    QAction* Command(const QString& name) const {
        return name == "N2" ? form_->N2 : name == "N3" ? form_->N3 : form_->N4;
    }
    // Runs a menu command with one answer for its dialog.
    void Run(const QString& command, const std::optional<QString>& answer) {
        // Replaces whatever answers were left. A second dialog within the same command would find
        // the list empty and be cancelled.
        chooser_.answers = {answer};
        Command(command)->trigger();
    }
    // Lists files and folders alike, so a comparison with it also shows anything created by
    // mistake.
    QStringList Entries() const {
        return QDir(folder_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

private slots:
    // Each data row gets its own empty folder, which is why tests can compare the folder's whole
    // contents.
    void init() {
        errors_.clear();
        // Assigned in place, so the member keeps its address, which the function handed to the
        // form below points to.
        chooser_ = ScriptedChooser();
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
        form_ = MakeShownForm(&errors_);
        // Has to be set before the first command, so that the commands ask the script and not a
        // real dialog.
        form_->SetFileChooser(chooser_.Function());
    }

    // The form is destroyed before the folder. Captured errors are not compared here, because
    // failures() expects one; the tests that care check the list themselves.
    void cleanup() {
        form_.reset();
        folder_.reset();
    }

    void dialogsAreAskedForTheirFilters_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("save");
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<int>("selected"); // 0-based

        // Both save commands offer the same two filters and differ only in which one is
        // preselected: index 0 or index 1.
        const QStringList saveFilters{"Отчеты (*.doc)", "Данные (*.dn)"};
        QTest::newRow("save report: reports") << "N2" << true << saveFilters << 0;
        QTest::newRow("save input data: data") << "N3" << true << saveFilters << 1;
        QTest::newRow("load input data") << "N4" << false << QStringList{"Данные (*.dn)"} << 0;
    }

    void dialogsAreAskedForTheirFilters() {
        QFETCH(QString, command);
        QFETCH(bool, save);
        QFETCH(QStringList, filters);
        QFETCH(int, selected);

        // Cancelling is enough, since the request has been recorded by then.
        Run(command, std::nullopt);

        QCOMPARE(chooser_.requests.size(), 1);
        const FileDialogRequest& request = chooser_.requests.front();
        QCOMPARE(request.kind, save ? FileDialogKind::Save : FileDialogKind::Open);
        QCOMPARE(request.nameFilters, filters);
        QCOMPARE(request.filterIndex, selected);
        QCOMPARE(request.startPath, QString()); // nothing chosen yet
        QCOMPARE(request.parent, static_cast<QWidget*>(form_.get()));
    }

    void saveThenLoadRestoresTheColumn_data() {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("loaded");

        // The second column differs from the first only where loading changes a text or fills up
        // missing rows.
        QTest::newRow("worked example") << SmallSheet() << SmallSheet();
        // None of these has to be a number: saving and loading must carry any of them through
        // unchanged, including spaces and empty texts at the end.
        const QStringList odd{"1.2.3", "-5-", "", "..", " 7 ", "abc", "Цельсия", "", "", "-", ""};
        QTest::newRow("odd and empty texts") << odd << odd;
        // The list sets no values, yet after loading every row must be empty again, although the
        // column held other texts in between.
        QTest::newRow("all empty") << QStringList() << QStringList(kRowCount, QString());
        // "1,5,2" comes back as "1.5,2": the second comma stays.
        QTest::newRow("only the first comma of a text becomes the separator")
            << QStringList{"1,5,2", "2,5"}
            << QStringList{"1.5,2", "2.5", "", "", "", "", "", "", "", "", ""};
    }

    void saveThenLoadRestoresTheColumn() {
        QFETCH(QStringList, values);
        QFETCH(QStringList, loaded);
        SetValueColumn(*form_, values);
        Run("N3", File("sheet.dn"));
        // Checks the file on its own, so that a mistake in saving cannot be hidden by a matching
        // one in loading.
        QCOMPARE(FileBytes(File("sheet.dn")), EncodeDataFile(ColumnOf(values)));

        // Without this the column would already hold the saved texts and a load that did nothing
        // would pass.
        SetValueColumn(*form_, kOtherValues);
        Run("N4", File("sheet.dn"));

        QCOMPARE(errors_, CapturedErrors());
        QCOMPARE(ValueColumnOf(*form_), loaded);
    }

    // The editor is open with "12" when the file is loaded. Its old text must not come back when
    // Return closes it, so the cell is checked both before and after that key. The file's "3,5"
    // also shows the comma being replaced on loading.
    void loadingWhileEditingShowsTheLoadedText() {
        QTest::keyClicks(QApplication::focusWidget(), "12");
        WriteFile(File("in.dn"), "3,5\r\n");
        Run("N4", File("in.dn"));
        QCOMPARE(ValueColumnOf(*form_).front(), QString("3.5"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(ValueColumnOf(*form_).front(), QString("3.5"));
    }

    void defaultExtension_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("file");

        QTest::newRow("report without extension") << "N2"
                                                  << "report"
                                                  << "report.doc";
        QTest::newRow("report with its own extension") << "N2"
                                                       << "report.txt"
                                                       << "report.txt";
        QTest::newRow("data without extension") << "N3"
                                                << "data"
                                                << "data.dn";
        // An extension that is already there is kept, even if it is the one the other save command
        // would add.
        QTest::newRow("data into a .doc name") << "N3"
                                               << "data.doc"
                                               << "data.doc";
        QTest::newRow("load without extension") << "N4"
                                                << "data"
                                                << "data.dn";
    }

    void defaultExtension() {
        QFETCH(QString, command);
        QFETCH(QString, typed);
        QFETCH(QString, file);
        SetValueColumn(*form_, SmallSheet());
        // Loading needs the file in place first, under its full name; the grid's change to the
        // other values then proves that this file was found. For saving, the folder's only entry
        // shows the name that was used.
        if (command == "N4") {
            WriteFile(File(file), EncodeDataFile(ColumnOf(kOtherValues)));
            Run(command, File(typed));
            QCOMPARE(ValueColumnOf(*form_), kOtherValues);
        } else {
            Run(command, File(typed));
            QCOMPARE(Entries(), QStringList{file});
        }
        QCOMPARE(errors_, CapturedErrors());
    }

    // Both save commands share one dialog, which offers the path last chosen
    // in it by either; the open dialog remembers its own.
    void rememberedPaths() {
        SetValueColumn(*form_, SmallSheet());
        form_->Button1->click();
        Run("N2", File("report"));
        // The name was given as "report", so reading "report.doc" also confirms the added
        // extension.
        QCOMPARE(FileBytes(File("report.doc")), RtfDocument(form_->Richedit1->toPlainText()));

        Run("N3", File("report.doc")); // the offered name, accepted
        // A request is recorded before its answer is used, so the start path shows what the
        // previous command left behind: here the full name with its added extension.
        QCOMPARE(chooser_.requests.back().startPath, File("report.doc"));
        // The same file now holds the input data: what is written depends on the command, not on
        // the extension.
        QCOMPARE(FileBytes(File("report.doc")), EncodeDataFile(ColumnOf(SmallSheet())));

        Run("N4", File("report.doc"));
        // Still empty after two saves, since nothing has been chosen in the open dialog yet; the
        // next load offers this one's path.
        QCOMPARE(chooser_.requests.back().startPath, QString());
        Run("N4", File("report.doc"));
        QCOMPARE(chooser_.requests.back().startPath, File("report.doc"));

        Run("N3", File("other"));
        Run("N2", std::nullopt);
        // "other" was chosen through one save command and is offered, as "other.dn", by the other.
        QCOMPARE(chooser_.requests.back().startPath, File("other.dn"));
        Run("N4", std::nullopt);
        // The saves in between have not touched the open dialog's path.
        QCOMPARE(chooser_.requests.back().startPath, File("report.doc"));
        QCOMPARE(errors_, CapturedErrors());
    }

    void cancelChangesNothing_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("save report") << "N2";
        QTest::newRow("save input data") << "N3";
        QTest::newRow("load input data") << "N4";
    }

    void cancelChangesNothing() {
        QFETCH(QString, command);
        WriteFile(File("chosen.dn"), EncodeDataFile(ColumnOf(kOtherValues)));
        // The file exists already, so this works for all three commands: a load reads it and a
        // save overwrites it.
        Run(command, File("chosen.dn")); // a path for the dialog to remember
        SetValueColumn(*form_, SmallSheet());
        // Grid and text area now differ from what the first run used, so a save or load that went
        // ahead despite the cancelling would show up.
        form_->Richedit1->setPlainText("typed into the area");
        // Read after the first run, because a save command has just rewritten the file.
        const QByteArray before = FileBytes(File("chosen.dn"));

        Run(command, std::nullopt);
        // The second cancelled dialog shows that the first one did not clear the remembered path.
        Run(command, std::nullopt);

        QCOMPARE(errors_, CapturedErrors());
        QCOMPARE(ValueColumnOf(*form_), SmallSheet());
        QCOMPARE(Entries(), QStringList{"chosen.dn"});
        QCOMPARE(FileBytes(File("chosen.dn")), before);
        QCOMPARE(chooser_.requests.back().startPath, File("chosen.dn"));
    }

    void failures_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("path"); // in the scratch folder
        QTest::addColumn<QString>("message");

        QTest::newRow("load a file that does not exist") << "N4"
                                                         << "missing.dn"
                                                         << "File not found.";
        // A missing folder gives a different message from a missing file in a folder that exists.
        QTest::newRow("load from a folder that does not exist") << "N4"
                                                                << "nowhere/in.dn"
                                                                << "Invalid filename.";
        QTest::newRow("save input data into a folder that does not exist") << "N3"
                                                                           << "nowhere/out.dn"
                                                                           << "Invalid filename.";
        // The report command words the same cause differently and names the file; %1 stands for
        // its full path.
        QTest::newRow("save the report into a folder that does not exist")
            << "N2"
            << "nowhere/out.doc"
            << "Cannot create file \"%1\". No such file or directory.";
    }

    // The error display shows the failure and the grid keeps its texts.
    void failures() {
        QFETCH(QString, command);
        QFETCH(QString, path);
        QFETCH(QString, message);
        SetValueColumn(*form_, SmallSheet());

        Run(command, File(path));

        // Exactly one error is expected. Messages without %1 pass through replace unchanged.
        QCOMPARE(errors_, CapturedErrors({{"ui_tests", message.replace("%1", File(path))}}));
        QCOMPARE(ValueColumnOf(*form_), SmallSheet());
        // Nothing may be left behind, neither a partial file nor the missing folder.
        QCOMPARE(Entries(), QStringList());
    }
};

REGISTER_UI_TEST(MenuCommandsTest);

#include "menu_commands_test.moc"
