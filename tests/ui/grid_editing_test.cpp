// Typing into the grid and moving around it, through the real keyboard and
// mouse paths of the shown window.

#include "ui_test_support.h"

#include "ui/string_grid.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTestEventList>
#include <QWheelEvent>
#include <QWindow>

namespace {

// Drives the shown form's grid with synthetic keys, mouse clicks and wheel events, then checks the
// cell texts, the current cell and whether an editor is open. Each test, and each row of a data
// table, gets a fresh form from init, and cleanup destroys it and requires that no error was
// captured. The tests rely on a new form having focus on the grid at the first value cell, so they
// type without clicking first. The helpers here turn a cell into a click position and join key
// sequences.
QPoint CellCentre(const TStringGrid& grid, int row, int column) {
    return grid.visualRect(grid.model()->index(row, column)).center();
}

// The events of first followed by those of second. A plain list concatenation
// would share the events, which each list deletes when it goes.
QTestEventList operator+(QTestEventList first, const QTestEventList& second) {
    // first is the function's own copy, so appending to it leaves the caller's list untouched;
    // only the events of second have to be cloned.
    for (const QTestEvent* event : second)
        first.append(event->clone());
    return first;
}

} // namespace

class GridEditingTest : public QObject {
    Q_OBJECT

private:
    // Declared before form_ and so destroyed after it: the form is created with this object's
    // address.
    CapturedErrors errors_;
    std::unique_ptr<TForm1> form_;

    // Dereferences form_, so it may be called only between init and cleanup.
    TStringGrid& Grid() { return *form_->StringGrid1; }
    // Reads the text stored in the grid, not the editor's, so a test can compare the two while an
    // editor is open.
    QString Cell(int row) { return Grid().CellText(TStringGrid::kValueColumn, row); }

private slots:
    // Runs before every test and every data row. The list is emptied first because the test
    // object, and with it errors_, lives on from one test to the next, and errors raised while the
    // form is being made must count for this test.
    void init() {
        errors_.clear();
        form_ = MakeShownForm(&errors_);
    }

    // The form goes first, so that an error reported during its destruction is still in the list
    // when it is compared.
    void cleanup() {
        form_.reset();
        QCOMPARE(errors_, CapturedErrors());
    }

    void startsWithLabelsAndEmptyValues() {
        for (int row = 0; row < kRowCount; ++row) {
            // The labels are compared as UTF-8 bytes, which is what toStdString yields.
            QCOMPARE(Grid().CellText(TStringGrid::kLabelColumn, row).toStdString(),
                     std::string(kRowLabels[row]));
            QCOMPARE(Cell(row), QString());
        }
        QCOMPARE(Grid().currentRow(), 0);
        QCOMPARE(Grid().currentColumn(), TStringGrid::kValueColumn);
        // The other tests depend on this: they send their first keys to the focused widget and
        // expect the grid to get them.
        QCOMPARE(QApplication::focusWidget(), &Grid());
        QVERIFY(!Grid().Editor());
        QVERIFY(form_->ProgressBar1->isHidden());
    }

    // Each row gives the text of the first value cell, the clipboard, the keys to send, and then
    // the expected text and whether an editor is left open. Most rows start without an editor, so
    // the first key also tests how one gets opened.
    void typing_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QTestEventList>("keys");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("editorOpen");

        const auto keys =
            [](std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> list) {
                QTestEventList events;
                for (const auto& [key, modifiers] : list)
                    events.addKeyClick(key, modifiers);
                return events;
            };
        // Adds one key click for each character of the text, so "1,5" becomes three clicks that
        // pass the grid's filtering one by one.
        const auto typed = [](const QString& text) {
            QTestEventList events;
            events.addKeyClicks(text);
            return events;
        };
        const Qt::KeyboardModifiers none = Qt::NoModifier;

        QTest::newRow("comma becomes separator") << ""
                                                 << "" << typed("1,5") << "1.5" << true;
        QTest::newRow("minus and dot") << ""
                                       << "" << typed("-2.5") << "-2.5" << true;
        // An editor opened by a character starts with the old text selected: "7" typed on "20"
        // gives "7", not "207".
        QTest::newRow("digit replaces the old text") << "20"
                                                     << "" << typed("7") << "7" << true;
        // The discarded letter still opens the editor, but it must not delete the selected text,
        // so "20" survives.
        QTest::newRow("letter opens editor, changes nothing") << "20"
                                                              << "" << typed("a") << "20" << true;
        QTest::newRow("plus changes nothing") << "20"
                                              << "" << typed("+") << "20" << true;
        // Only the "e" is lost; the digits on either side join up, so "1e5" ends as "15".
        QTest::newRow("exponent letter dropped") << ""
                                                 << "" << typed("1e5") << "15" << true;
        QTest::newRow("backspace empties the cell")
            << "20"
            << "" << keys({{Qt::Key_Backspace, none}}) << "" << true;
        // Escape does not cancel: the cell already holds "12" and the editor stays open.
        QTest::newRow("escape keeps the typed text")
            << ""
            << "" << typed("12") + keys({{Qt::Key_Escape, none}}) << "12" << true;
        QTest::newRow("escape without editor does nothing")
            << "20"
            << "" << keys({{Qt::Key_Escape, none}}) << "20" << false;
        // Enter selects the whole text, so the "3" replaces "20". Compare the F2 row, where the
        // same kind of key is appended.
        QTest::newRow("enter opens with text selected")
            << "20"
            << "" << keys({{Qt::Key_Enter, none}}) + typed("3") << "3" << true;
        QTest::newRow("enter in editor closes it")
            << ""
            << "" << typed("4") + keys({{Qt::Key_Return, none}}) << "4" << false;
        QTest::newRow("F2 puts the caret at the end")
            << "20"
            << "" << keys({{Qt::Key_F2, none}}) + typed("5") << "205" << true;
        // Home puts the caret before the "2" and Delete removes it, leaving "0". Delete edits the
        // text directly, although the character filter accepts no such key.
        QTest::newRow("delete is no character")
            << "20"
            << "" << keys({{Qt::Key_F2, none}, {Qt::Key_Home, none}, {Qt::Key_Delete, none}}) << "0"
            << true;
        QTest::newRow("ctrl+z does not undo")
            << ""
            << "" << typed("12") + keys({{Qt::Key_Z, Qt::ControlModifier}}) << "12" << true;
        // The clipboard holds "99", so a paste would show as "2099".
        QTest::newRow("ctrl+v pastes nothing")
            << "20"
            << "99" << keys({{Qt::Key_F2, none}, {Qt::Key_V, Qt::ControlModifier}}) << "20" << true;
        // Ctrl+A selects the editor's whole text; its character, like every
        // control character, is discarded, and without an editor it does
        // nothing.
        QTest::newRow("ctrl+a then a digit replaces the text")
            << "3"
            << "" << keys({{Qt::Key_F2, none}, {Qt::Key_A, Qt::ControlModifier}}) + typed("7")
            << "7" << true;
        // Here the editor was opened by typing, not by F2: "12" is selected and the "5" replaces
        // it.
        QTest::newRow("ctrl+a after typing selects what was typed")
            << ""
            << "" << typed("12") + keys({{Qt::Key_A, Qt::ControlModifier}}) + typed("5") << "5"
            << true;
        QTest::newRow("ctrl+a then backspace empties the cell")
            << "20"
            << ""
            << keys({{Qt::Key_F2, none},
                     {Qt::Key_A, Qt::ControlModifier},
                     {Qt::Key_Backspace, none}})
            << "" << true;
        // Guards against the discarded character of Ctrl+A overwriting the selection it has just
        // made.
        QTest::newRow("ctrl+a alone changes nothing")
            << "20"
            << "" << keys({{Qt::Key_F2, none}, {Qt::Key_A, Qt::ControlModifier}}) << "20" << true;
        // Unlike a plain letter, which is discarded but opens the editor, Ctrl+A leaves it closed.
        QTest::newRow("ctrl+a without an editor does nothing")
            << "20"
            << "" << keys({{Qt::Key_A, Qt::ControlModifier}}) << "20" << false;
        // The text goes in at the caret, after "20", with its letter and comma intact: "20" and
        // "9a,9" give "209a,9".
        QTest::newRow("shift+insert pastes unfiltered")
            << "20"
            << "9a,9" << keys({{Qt::Key_F2, none}, {Qt::Key_Insert, Qt::ShiftModifier}}) << "209a,9"
            << true;
    }

    // Sets up the cell and clipboard before any key is sent, then checks the cell and, if an
    // editor is open, that it shows the same text. None of the sequences may move the current
    // cell.
    void typing() {
        QFETCH(QString, before);
        QFETCH(QString, clipboard);
        QFETCH(QTestEventList, keys);
        QFETCH(QString, after);
        QFETCH(bool, editorOpen);
        Grid().SetCellText(TStringGrid::kValueColumn, 0, before);
        QGuiApplication::clipboard()->setText(clipboard);

        keys.simulate(nullptr); // to whatever has focus, as the keyboard does

        QCOMPARE(Cell(0), after);
        QCOMPARE(Grid().Editor() != nullptr, editorOpen);
        if (editorOpen)
            QCOMPARE(Grid().Editor()->text(), after);
        QCOMPARE(Grid().currentRow(), 0);
        QCOMPARE(Grid().currentColumn(), TStringGrid::kValueColumn);
    }

    // Down is sent while the editor of the first row is open. It has to close that editor and move
    // on, so that "100" opens a new one in the second row and leaves the "1" above untouched.
    void typingAfterMovingWritesTheNewRow() {
        QTestEventList keys;
        keys.addKeyClicks("1");
        keys.addKeyClick(Qt::Key_Down);
        keys.addKeyClicks("100");
        keys.addKeyClick(Qt::Key_Return);
        keys.simulate(nullptr);
        QCOMPARE(Cell(0), QString("1"));
        QCOMPARE(Cell(1), QString("100"));
        QCOMPARE(Grid().currentRow(), 1);
        QVERIFY(!Grid().Editor());
    }

    // The rows are numbered 0 to 10. All of them fit on one page, so Page Down from 3 lands on 10
    // and Page Up from 7 on 0.
    void rowKeys_data() {
        QTest::addColumn<int>("startRow");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("endRow");

        QTest::newRow("down") << 0 << false << int(Qt::Key_Down) << 1;
        QTest::newRow("down in editor") << 4 << true << int(Qt::Key_Down) << 5;
        QTest::newRow("down at the last row") << 10 << false << int(Qt::Key_Down) << 10;
        QTest::newRow("up") << 5 << false << int(Qt::Key_Up) << 4;
        QTest::newRow("up in editor") << 5 << true << int(Qt::Key_Up) << 4;
        QTest::newRow("up at the first row") << 0 << false << int(Qt::Key_Up) << 0;
        QTest::newRow("page down") << 3 << false << int(Qt::Key_PageDown) << 10;
        QTest::newRow("page down in editor") << 3 << true << int(Qt::Key_PageDown) << 10;
        QTest::newRow("page up") << 7 << false << int(Qt::Key_PageUp) << 0;
        // The row stays the same for Left and Home; what these two cases really test is the column
        // check in rowKeys.
        QTest::newRow("left never reaches the labels") << 2 << false << int(Qt::Key_Left) << 2;
        QTest::newRow("home never reaches the labels") << 2 << false << int(Qt::Key_Home) << 2;
    }

    void rowKeys() {
        QFETCH(int, startRow);
        QFETCH(bool, editing);
        QFETCH(int, key);
        QFETCH(int, endRow);
        Grid().setCurrentCell(startRow, TStringGrid::kValueColumn);
        if (editing) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
            QVERIFY(Grid().Editor());
        }

        // The focused widget is looked up again, because after F2 the key has to go where the
        // keyboard would now send it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));

        QCOMPARE(Grid().currentRow(), endRow);
        QCOMPARE(Grid().currentColumn(), TStringGrid::kValueColumn);
        // A move to another row must close the editor. The cases that stay on their row start
        // without one, so there is nothing to check for them.
        if (endRow != startRow)
            QVERIFY(!Grid().Editor());
    }

    // Qt reports 120 for one notch of a common wheel, positive when turned away from the user. So
    // -120 goes one row down and 240 two rows up, from 5 to 3. Three notches down from 9 would
    // reach 12 and stop at 10; three up from 1 stop at 0.
    void wheelMovesTheRowAndClosesTheEditor_data() {
        QTest::addColumn<int>("startRow");
        QTest::addColumn<int>("angle");
        QTest::addColumn<int>("endRow");

        QTest::newRow("one notch down") << 2 << -120 << 3;
        QTest::newRow("two notches up") << 5 << 240 << 3;
        QTest::newRow("stops at the last row") << 9 << -360 << 10;
        QTest::newRow("stops at the first row") << 1 << 360 << 0;
    }

    void wheelMovesTheRowAndClosesTheEditor() {
        QFETCH(int, startRow);
        QFETCH(int, angle);
        QFETCH(int, endRow);
        Grid().setCurrentCell(startRow, TStringGrid::kValueColumn);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        QVERIFY(Grid().Editor());

        const QPointF at = CellCentre(Grid(), startRow, TStringGrid::kValueColumn);
        // The position is given in the viewport's coordinates and again in global ones. The pixel
        // delta is left empty, so the angle alone says how far to move.
        QWheelEvent wheel(at, Grid().viewport()->mapToGlobal(at), QPoint(), QPoint(0, angle),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent returns after the event has been handled, so the row can be checked at once.
        QApplication::sendEvent(Grid().viewport(), &wheel);

        QCOMPARE(Grid().currentRow(), endRow);
        QVERIFY(!Grid().Editor());
    }

    void clicks() {
        // Cell positions are relative to the viewport, not to the grid's frame, so the clicks must
        // go to the viewport.
        QWidget* cells = Grid().viewport();
        QTest::mouseClick(cells, Qt::LeftButton, {},
                          CellCentre(Grid(), 3, TStringGrid::kLabelColumn));
        QCOMPARE(Grid().currentRow(), 0);
        QCOMPARE(Grid().currentColumn(), TStringGrid::kValueColumn);
        QVERIFY(!Grid().Editor());

        // The first click on a value cell that is not current only moves there.
        QTest::mouseClick(cells, Qt::LeftButton, {},
                          CellCentre(Grid(), 3, TStringGrid::kValueColumn));
        QCOMPARE(Grid().currentRow(), 3);
        QVERIFY(!Grid().Editor());

        // The same click on the cell that is now current opens its editor.
        QTest::mouseClick(cells, Qt::LeftButton, {},
                          CellCentre(Grid(), 3, TStringGrid::kValueColumn));
        QVERIFY(Grid().Editor());

        // With the editor open, a click on a label leaves it open, a click on
        // another value cell closes it and moves there.
        QTest::mouseClick(cells, Qt::LeftButton, {},
                          CellCentre(Grid(), 6, TStringGrid::kLabelColumn));
        QVERIFY(Grid().Editor());
        QCOMPARE(Grid().currentRow(), 3);
        QTest::mouseClick(cells, Qt::LeftButton, {},
                          CellCentre(Grid(), 6, TStringGrid::kValueColumn));
        QVERIFY(!Grid().Editor());
        QCOMPARE(Grid().currentRow(), 6);
        QCOMPARE(Grid().currentColumn(), TStringGrid::kValueColumn);
    }

    void leavingTheGridClosesTheEditor() {
        // The focused widget is looked up once, before the first key, so both digits are sent to
        // the grid although the first one opens the editor. Both must still arrive in the cell.
        QTest::keyClicks(QApplication::focusWidget(), "42");
        QVERIFY(Grid().Editor());
        // Looked up anew, the focused widget gets the Tab, which moves on to the button and closes
        // the editor without losing the text.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form_->Button1);
        QVERIFY(!Grid().Editor());
        QCOMPARE(Cell(0), QString("42"));
    }

    // Keys reach the window's focused control even while another window is
    // active (as without a window manager, where the keyboard follows the
    // pointer): closing the editor must leave the grid focused in its window.
    void keysReachTheGridOfAnInactiveWindow() {
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // Keys sent to the window go through Qt's own choice of the widget that receives them,
        // which is what this test is about.
        QWindow* window = form_->windowHandle();

        QTest::keyClick(window, '5');
        QTest::keyClick(window, Qt::Key_Return);
        // This reaches the grid only if closing the editor with Return gave the focus back;
        // otherwise the "7" could not end up in the second row.
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, '7');
        QTest::keyClick(window, Qt::Key_Return);

        QCOMPARE(Cell(0), QString("5"));
        QCOMPARE(Cell(1), QString("7"));
        // Asks the form for its focus widget, since QApplication::focusWidget() refers to the
        // active window, which is the other one here.
        QCOMPARE(form_->focusWidget(), static_cast<QWidget*>(&Grid()));
    }

    // The cell follows the editor with every key and does not wait for Return: "3,25" is there as
    // "3.25" while the editor is open, and one Backspace makes it "3.2".
    void cellHoldsTheEditorsTextWhileEditing() {
        QTest::keyClicks(QApplication::focusWidget(), "3,25");
        QVERIFY(Grid().Editor());
        QCOMPARE(Cell(0), QString("3.25"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QCOMPARE(Cell(0), QString("3.2"));
    }
};

REGISTER_UI_TEST(GridEditingTest);

#include "grid_editing_test.moc"
