// The window as it comes up: its size and title, every control by its name
// with its place and caption, the grid's shape, and the menu.

#include "ui_test_support.h"

#include "ui/string_grid.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

// Each test works on a form of its own: Qt Test calls init() before each test function, and before
// each data row of one that has a table, and cleanup() after it. A test may therefore move the
// focus or change a control without affecting the next.
class WindowTest : public QObject {
    Q_OBJECT

private:
    // Declared before form_ and so destroyed after it: the form reports its errors into this list
    // for as long as it lives.
    CapturedErrors errors_;
    std::unique_ptr<TForm1> form_;

private slots:
    void init() { form_ = MakeShownForm(&errors_); }
    void cleanup() { form_.reset(); }

    void fixedSizeAndEmptyTitle() {
        QCOMPARE(form_->objectName(), QString("Form1"));
        QCOMPARE(form_->size(), QSize(750, 510));
        QCOMPARE(form_->minimumSize(), QSize(750, 510));
        // A minimum and a maximum equal to the size leave no room for resizing, whether by the
        // user or by a layout.
        QCOMPARE(form_->maximumSize(), QSize(750, 510));
        QCOMPARE(form_->windowTitle(), QString());
        QVERIFY(!(form_->windowFlags() & Qt::WindowMaximizeButtonHint));
    }

    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry"); // in the parent's client area
        QTest::addColumn<QString>("caption");

        // An empty parent stands for the central widget, which controls() compares by pointer
        // instead of by name.
        QTest::newRow("Label1") << "Label1"
                                << "" << QRect(8, 9, 715, 20)
                                << "Программа расчета нестационарного одномерного "
                                   "температурного поля пластины";
        QTest::newRow("GroupBox1") << "GroupBox1"
                                   << "" << QRect(8, 56, 297, 345) << "Исходные данные";
        // Places are relative to the parent: at (8, 40) in GroupBox1, itself at (8, 56), the grid
        // starts at (16, 96) of the central widget.
        QTest::newRow("StringGrid1") << "StringGrid1"
                                     << "GroupBox1" << QRect(8, 40, 273, 281) << "";
        QTest::newRow("Button1") << "Button1"
                                 << "" << QRect(640, 416, 89, 33) << "Расчет";
        QTest::newRow("GroupBox2") << "GroupBox2"
                                   << "" << QRect(312, 56, 425, 345) << "Результаты";
        QTest::newRow("Richedit1") << "Richedit1"
                                   << "GroupBox2" << QRect(16, 24, 393, 313) << "";
        // The bar ends at 320 + 289 = 609, short of Button1, which starts at 640 at the same
        // height.
        QTest::newRow("ProgressBar1") << "ProgressBar1"
                                      << "" << QRect(320, 416, 289, 17) << "";
    }

    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        auto* control = form_->findChild<QWidget*>(name);
        // QVERIFY leaves the function when it fails, so a control that is not found ends this row
        // here and is not dereferenced below.
        QVERIFY(control);
        if (parent.isEmpty())
            QCOMPARE(control->parentWidget(), form_->centralWidget());
        else
            QCOMPARE(control->parentWidget()->objectName(), parent);
        QCOMPARE(control->pos(), geometry.topLeft());
        QCOMPARE(control->width(), geometry.width());
        // The headline may wrap onto a second line with a wider font; it
        // grows downwards then, clear of the frames below it.
        if (name == "Label1")
            QVERIFY(control->height() >= geometry.height() &&
                    control->geometry().bottom() < form_->GroupBox1->y());
        else
            QCOMPARE(control->height(), geometry.height());

        // Stays empty for a control that is none of the three types below, which is why the rows
        // of the grid, the result area and the bar expect "".
        QString shown;
        if (auto* label = qobject_cast<QLabel*>(control))
            shown = label->text();
        else if (auto* frame = qobject_cast<QGroupBox*>(control))
            shown = frame->title();
        else if (auto* button = qobject_cast<QPushButton*>(control))
            shown = button->text();
        QCOMPARE(shown, caption);
    }

    void gridShape() {
        TStringGrid& grid = *form_->StringGrid1;
        QCOMPARE(grid.columnCount(), 2);
        QCOMPARE(grid.rowCount(), kRowCount);
        QVERIFY(grid.horizontalHeader()->isHidden());
        QVERIFY(grid.verticalHeader()->isHidden());
        QCOMPARE(grid.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(grid.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(grid.showGrid());
        // Two columns of 180 make 360 pixels in a grid 273 wide, so the value column is cut off at
        // the right edge.
        for (int column = 0; column < 2; ++column)
            QCOMPARE(grid.columnWidth(column), 180);
        for (int row = 0; row < kRowCount; ++row) {
            // Eleven rows of 24 take 264 of the grid's 281 pixels, which leaves room for the frame
            // without a scroll bar.
            QCOMPARE(grid.rowHeight(row), 24);
            const Qt::ItemFlags label = grid.item(row, TStringGrid::kLabelColumn)->flags();
            // Both flags are masked together, so a label cell that has either one fails.
            QVERIFY(!(label & (Qt::ItemIsSelectable | Qt::ItemIsEditable)));
            const Qt::ItemFlags value = grid.item(row, TStringGrid::kValueColumn)->flags();
            QVERIFY(value & Qt::ItemIsEditable);
        }
        // All eleven rows in view; the value column shows its first pixels.
        QVERIFY(grid.rowViewportPosition(kRowCount - 1) + 24 <= grid.viewport()->height());
        // The position counts from the visible edge: 180, the width of the label column, also
        // shows that the view is not scrolled sideways.
        QCOMPARE(grid.columnViewportPosition(TStringGrid::kValueColumn), 180);
    }

    void resultAreaAndBar() {
        QVERIFY(!form_->Richedit1->isReadOnly());
        QCOMPARE(form_->Richedit1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(form_->Richedit1->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(form_->Richedit1->toPlainText(), QString());
        QCOMPARE(form_->ProgressBar1->minimum(), 0);
        QCOMPARE(form_->ProgressBar1->maximum(), 100);
        // Calculate() shows the bar when a run starts and hides it when the run ends, so a new
        // form must have it hidden.
        QVERIFY(form_->ProgressBar1->isHidden());
        QCOMPARE(form_->ProgressBar1->focusPolicy(), Qt::NoFocus);
    }

    void tabOrderIsGridButtonResults() {
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form_->StringGrid1));
        // Each key goes to the widget that has just received the focus, so the order is followed
        // step by step. A Qt table by default uses Tab to move between its cells; here the first
        // Tab must already leave the grid.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form_->Button1));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form_->Richedit1));
    }

    void menu() {
        QCOMPARE(form_->menuBar()->actions().size(), 1);
        QCOMPARE(form_->N1->title(), QString("Меню"));
        // The three file commands first; the program's further commands
        // follow them behind a separator.
        const QList<QAction*> items = form_->N1->actions();
        // Three commands, the separator and at least one further command make five entries; this
        // also keeps index 3 below within the list.
        QVERIFY(items.size() > 4);
        QCOMPARE(items.mid(0, 3), QList<QAction*>({form_->N2, form_->N3, form_->N4}));
        QVERIFY(items[3]->isSeparator());
        QCOMPARE(form_->N2->text(), QString("Сохранить отчет"));
        QCOMPARE(form_->N3->text(), QString("Сохранить исходные данные"));
        QCOMPARE(form_->N4->text(), QString("Загрузить исходные данные"));
        // Only membership is checked. As the first four entries are fixed above, the item must lie
        // behind the separator, but its place there is left open.
        QVERIFY(items.contains(form_->PlotItem));
        QCOMPARE(form_->PlotItem->text(), QString("График"));
        for (QAction* item : {form_->N2, form_->N3, form_->N4, form_->PlotItem})
            QVERIFY(item->isEnabled());
    }
};

// The registration happens while static objects are initialised, before main() runs the registered
// tests.
REGISTER_UI_TEST(WindowTest);

#include "window_test.moc"
