// The one error display: its caption from the program's file name, the full
// stop it adds, what the command wrapper turns into a message, and the modal
// stop box itself.

#include "ui_test_support.h"

#include "ui/error_display.h"
#include "ui/string_grid.h"

#include "core/error.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <new>
#include <stdexcept>

namespace {

// Follows an error from its raw text to what the user sees. The caption and message rules are
// plain functions, checked straight from tables of input and expected output. The command wrapper
// is checked by running a command that throws what the table row asks for, with this enum choosing
// the exception and a sink collecting caption and text. The last test sets no sink and lets a real
// window fail, so a timer has to read and close the box while the command is still waiting on it.
// Each test builds its own display or window, so their order does not matter.
enum class Thrown { Nothing, AppErrorWith, OutOfMemory, OtherStandard };

} // namespace

// Table columns pass through Qt's meta-type system, which this makes the enum known to. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Thrown)

class ErrorDisplayTest : public QObject {
    Q_OBJECT

private slots:
    // The rows fix the rule: drop the folder, cut at the first dot, keep the first letter and
    // lower the rest. So "/opt/MY.PROG.EXE" becomes "MY.PROG.EXE", then "MY", then "My".
    void applicationTitle_data() {
        QTest::addColumn<QString>("programPath");
        QTest::addColumn<QString>("title");

        QTest::newRow("upper case with extension") << "C:/bin/CALC.EXE"
                                                   << "Calc";
        QTest::newRow("this program") << "/usr/local/bin/platefield"
                                      << "platefield";
        QTest::newRow("cut at the first dot") << "/opt/MY.PROG.EXE"
                                              << "My";
        QTest::newRow("first letter kept as it is") << "/bin/pLATE.bin"
                                                    << "plate";
        // The folder has to go before the dot is looked for; cutting first would leave "/home/a".
        QTest::newRow("folder with a dot") << "/home/a.b/TOOL"
                                           << "Tool";
        // Lowering must cover letters beyond ASCII, or the capitals after the first would stay.
        QTest::newRow("Cyrillic") << "/bin/ПЛАСТИНА.EXE"
                                  << "Пластина";
        QTest::newRow("one letter") << "/bin/Q"
                                    << "Q";
        // The first dot is the first character here, so nothing is left and the title is empty.
        QTest::newRow("name starting with a dot") << "/bin/.hidden"
                                                  << "";
    }

    void applicationTitle() {
        QFETCH(QString, programPath);
        QFETCH(QString, title);
        QCOMPARE(ApplicationTitle(programPath), title);
    }

    // A full stop follows a last character above "." (byte 46); after one up
    // to it nothing is added.
    void fullStop_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");

        QTest::newRow("letter") << "File not found"
                                << "File not found.";
        // There is no last character to test, and the text stays empty instead of becoming a lone
        // full stop.
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("full stop itself") << "Done."
                                          << "Done.";
        QTest::newRow("minus, 45") << "a-"
                                   << "a-";
        QTest::newRow("comma, 44") << "a,"
                                   << "a,";
        QTest::newRow("closing bracket, 41") << "(a)"
                                             << "(a)";
        QTest::newRow("apostrophe, 39") << "'abc'"
                                        << "'abc'";
        QTest::newRow("exclamation mark, 33") << "Stop!"
                                              << "Stop!";
        QTest::newRow("space, 32") << "a "
                                   << "a ";
        QTest::newRow("line feed") << "a\n"
                                   << "a\n";
        // 47 is the first code above the limit of 46, so this row and the one ending in a full
        // stop pin the boundary from both sides.
        QTest::newRow("slash, 47") << "a/"
                                   << "a/.";
        QTest::newRow("digit") << "I/O error 112"
                               << "I/O error 112.";
        QTest::newRow("colon") << "a:"
                               << "a:.";
        QTest::newRow("question mark") << "a?"
                                       << "a?.";
        QTest::newRow("tilde") << "a~"
                               << "a~.";
        QTest::newRow("Cyrillic letter") << "Ошибка"
                                         << "Ошибка.";
        QTest::newRow("message with an empty quoted text")
            << "'' is not a valid floating point value"
            << "'' is not a valid floating point value.";
    }

    void fullStop() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(DisplayedMessage(message), shown);
    }

    void commandWrapper_data() {
        QTest::addColumn<Thrown>("thrown");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("shown"); // empty: nothing shown

        QTest::newRow("success shows nothing") << Thrown::Nothing << ""
                                               << "";
        QTest::newRow("the program's error") << Thrown::AppErrorWith << "Range check error"
                                             << "Range check error.";
        QTest::newRow("the program's error, Cyrillic") << Thrown::AppErrorWith << "Нет файла"
                                                       << "Нет файла.";
        // A cell text holding a NUL, quoted in the message, is shown whole.
        QTest::newRow("the program's error with a NUL")
            << Thrown::AppErrorWith << QStringLiteral("'1\0 2' is not a valid integer value")
            << QStringLiteral("'1\0 2' is not a valid integer value.");
        // std::bad_alloc takes no text, so the what column is empty and the shown wording has to
        // come from the wrapper.
        QTest::newRow("memory exhausted") << Thrown::OutOfMemory << ""
                                          << "Out of memory.";
        QTest::newRow("another standard exception") << Thrown::OtherStandard << "vector too long"
                                                    << "vector too long.";
    }

    void commandWrapper() {
        QFETCH(Thrown, thrown);
        QFETCH(QString, what);
        QFETCH(QString, shown);
        ErrorDisplay display(nullptr);
        CapturedErrors errors;
        // Set before Run, since without a sink a failure would open a modal box and wait for
        // someone to close it.
        display.SetSink([&](const QString& caption, const QString& text) {
            errors.append({caption, text});
        });
        // The success row expects no errors, which would also hold if Run never called the
        // command; this flag tells the two apart.
        bool ranToTheThrow = false;

        display.Run([&] {
            ranToTheThrow = true;
            switch (thrown) {
            case Thrown::Nothing:
                return;
            case Thrown::AppErrorWith:
                // A std::string carries its own length, so the text after the NUL in '1\0 2' is
                // handed on too; a plain character pointer would end at the 1.
                throw AppError(what.toStdString());
            case Thrown::OutOfMemory:
                throw std::bad_alloc();
            case Thrown::OtherStandard:
                throw std::length_error(what.toStdString());
            }
        });

        QVERIFY(ranToTheThrow);
        if (shown.isEmpty()) {
            QCOMPARE(errors, CapturedErrors());
            return;
        }
        // The test program's file is ui_tests, and so is its title.
        QCOMPARE(errors, CapturedErrors({{"ui_tests", shown}}));
    }

    // Without a sink the display is a modal box with the stop icon and one
    // OK button; the command ends only when the box is closed, and the window
    // and its focused control are active again afterwards.
    void defaultDisplayIsAModalStopBox() {
        TForm1 form;
        form.show();
        form.activateWindow();
        // The window must be active before the box opens, or the check that it becomes active
        // again would mean nothing.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // The starting values differ from the expected ones, so the comparisons below fail if the
        // timer finds no box.
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QString caption;
        QString text;
        bool modal = false; // every other window of the program is blocked
        bool boxActive = false;
        // Must be queued before the click, which does not return while the box is open. The timer
        // then fires in the box's own event loop.
        QTimer::singleShot(0, [&] {
            QWidget* modalWidget = QApplication::activeModalWidget();
            auto* box = qobject_cast<QMessageBox*>(modalWidget);
            if (!box) {
                // Some other modal widget would keep click() from returning; closing it lets the
                // test fail instead of hang.
                if (modalWidget)
                    modalWidget->close();
                return;
            }
            icon = box->icon();
            buttons = box->standardButtons();
            caption = box->windowTitle();
            text = box->text();
            modal = box->windowModality() == Qt::ApplicationModal;
            // The window system hands over focus some time after the box appears, so this waits
            // for it, processing events meanwhile.
            boxActive = QTest::qWaitFor(
                [&] { return QGuiApplication::focusWindow() == box->windowHandle(); });
            // Comes last because it ends the box; everything needed from it has been copied by
            // now.
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });

        form.Button1->click(); // the empty grid fails

        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(caption, QString("ui_tests"));
        QCOMPARE(text, QString("'' is not a valid floating point value."));
        QVERIFY(modal);
        QVERIFY(boxActive);
        QVERIFY(!QApplication::activeModalWidget());
        // Activation returns asynchronously, so this retries instead of comparing once.
        QTRY_COMPARE(QGuiApplication::focusWindow(), form.windowHandle());
        // click() does not move the keyboard focus to the button, so the grid is still the control
        // to come back to. The cast gives both sides the same type, as QCOMPARE needs.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.StringGrid1));
    }
};

REGISTER_UI_TEST(ErrorDisplayTest);

#include "error_display_test.moc"
