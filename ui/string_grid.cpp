#include "ui/string_grid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr int kColumnWidth = 180;
constexpr int kRowHeight = 24;
constexpr int kWheelStep = 120;
constexpr int kTextInset = 2;

// The in-place editor: a frameless line edit that writes each change into its
// cell and hands its keys to the grid's rules.
class CellEditorDelegate : public QStyledItemDelegate {
public:
    explicit CellEditorDelegate(TStringGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    // The style draws the cell's background, selection and focus; the text
    // goes 2 pixels from the cell's left and top edges, on one line, clipped
    // to the cell.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QString text = cell.text;
        cell.text.clear();
        const QWidget* widget = cell.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

        const QPalette::ColorGroup group =
            !(cell.state & QStyle::State_Enabled) ? QPalette::Disabled
            : (cell.state & QStyle::State_Active) ? QPalette::Normal
                                                  : QPalette::Inactive;
        const QPalette::ColorRole role =
            (cell.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
        painter->save();
        painter->setClipRect(cell.rect);
        painter->setFont(cell.font);
        painter->setPen(cell.palette.color(group, role));
        painter->drawText(cell.rect.adjusted(kTextInset, kTextInset, 0, 0),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
        painter->restore();
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        QAbstractItemModel* model = grid_->model();
        const QPersistentModelIndex cell(index);
        connect(editor, &QLineEdit::textChanged, editor, [model, cell](const QString& text) {
            if (cell.isValid())
                model->setData(cell, text);
        });
        return editor;
    }

    // The cell already holds the editor's text; only a change from elsewhere
    // (a file being loaded) reaches the editor, which keeps caret and
    // selection otherwise.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* line = static_cast<QLineEdit*>(editor);
        const QString text = index.data(Qt::EditRole).toString();
        if (line->text() != text)
            line->setText(text);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        model->setData(index, static_cast<QLineEdit*>(editor)->text());
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        // A click anywhere in the grid hands the focus to the grid for a
        // moment, which would close the editor; only leaving the grid may.
        // The grid passes the focus back when the click leaves it open.
        if (event->type() == QEvent::FocusOut && QApplication::focusWidget() == grid_)
            return false;
        if (event->type() != QEvent::KeyPress)
            return QStyledItemDelegate::eventFilter(object, event);
        const auto& key = static_cast<const QKeyEvent&>(*event);
        const QChar typed = TypedCharacter(key);
        if (!typed.isNull()) {
            grid_->TypeCharacter(typed);
            // Ctrl+A's character is discarded as every control character
            // is; in the editor it also selects the whole text, as it does in
            // every line edit, so that the next digit replaces it.
            if (key.matches(QKeySequence::SelectAll)) {
                if (QLineEdit* editor = grid_->Editor())
                    editor->selectAll();
            }
            return true;
        }
        if (grid_->MoveByKey(key.key()))
            return true;
        if (key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab) {
            grid_->LeaveByTab(key.key() == Qt::Key_Tab);
            return true;
        }
        return false; // caret movement, Delete, Shift+Insert: the line edit's own
    }

private:
    TStringGrid* grid_;
};

} // namespace

QChar TypedCharacter(const QKeyEvent& event) {
    const int key = event.key();
    if (key == Qt::Key_Delete || key == Qt::Key_Tab || key == Qt::Key_Backtab)
        return QChar();
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (modifiers & Qt::ControlModifier) {
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return QChar(char16_t(key - Qt::Key_A + 1));
        if (event.text().isEmpty() || event.text().front().isPrint())
            return QChar();
    } else if (modifiers & Qt::AltModifier) {
        return QChar();
    }
    if (event.text().isEmpty())
        return QChar();
    return event.text().front();
}

TStringGrid::TStringGrid(int rows, QWidget* parent) : QTableWidget(rows, 2, parent) {
    setItemDelegate(new CellEditorDelegate(this));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setDefaultSectionSize(kColumnWidth);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectItems);
    setTabKeyNavigation(false);
    setAutoScroll(false);
    setTextElideMode(Qt::ElideNone);
    setWordWrap(false);

    for (int row = 0; row < rows; ++row) {
        auto* label = new QTableWidgetItem;
        label->setFlags(Qt::ItemIsEnabled);
        label->setBackground(palette().button());
        label->setForeground(palette().buttonText());
        setItem(row, kLabelColumn, label);
        auto* value = new QTableWidgetItem;
        value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        setItem(row, kValueColumn, value);
    }
}

void TStringGrid::SetKeyPressHandler(KeyPressHandler handler) {
    keyPress_ = std::move(handler);
}

QString TStringGrid::CellText(int column, int row) const {
    return item(row, column)->text();
}

void TStringGrid::SetCellText(int column, int row, const QString& text) {
    item(row, column)->setText(text);
}

QLineEdit* TStringGrid::Editor() const {
    if (state() != EditingState)
        return nullptr;
    return qobject_cast<QLineEdit*>(indexWidget(currentIndex()));
}

void TStringGrid::ShowEditor(bool selectAll) {
    const QModelIndex cell = currentIndex();
    if (!cell.isValid() || cell.column() != kValueColumn)
        return;
    QLineEdit* editor = Editor();
    if (!editor) {
        edit(cell);
        editor = Editor();
        if (!editor)
            return;
    }
    editor->setFocus();
    if (selectAll)
        editor->selectAll();
    else
        editor->end(false);
}

void TStringGrid::HideEditor() {
    QLineEdit* editor = Editor();
    if (!editor)
        return;
    // The view hands the focus back to itself only when the editor has it in
    // an active window; in a window not (yet) active the window's focused
    // control would be left empty, and the keys typed next would go nowhere.
    const bool editorFocused = window()->focusWidget() == editor;
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    if (editorFocused)
        setFocus(Qt::OtherFocusReason);
}

void TStringGrid::SetCurrentRow(int row) {
    const QModelIndex cell = model()->index(row, kValueColumn);
    selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect);
}

void TStringGrid::MoveCurrentRow(int rows) {
    HideEditor();
    const int from = currentIndex().isValid() ? currentIndex().row() : 0;
    SetCurrentRow(std::clamp(from + rows, 0, rowCount() - 1));
}

void TStringGrid::TypeCharacter(QChar typed) {
    const bool opensEditor = typed == u'\b' || typed.isPrint();
    if (opensEditor && !Editor())
        ShowEditor(true);
    if (keyPress_)
        keyPress_(typed);
    if (typed.isNull())
        return;
    if (typed == u'\r') {
        if (Editor())
            HideEditor();
        else
            ShowEditor(true);
        return;
    }
    QLineEdit* editor = Editor();
    if (!editor)
        return;
    if (typed == u'\b')
        editor->backspace();
    else if (typed.isPrint())
        editor->insert(QString(typed));
}

void TStringGrid::LeaveByTab(bool forward) {
    HideEditor();
    focusNextPrevChild(forward);
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
    const QChar typed = TypedCharacter(*event);
    if (!typed.isNull()) {
        TypeCharacter(typed);
        return;
    }
    if (event->key() == Qt::Key_F2)
        ShowEditor(false);
    else if (!MoveByKey(event->key()))
        event->ignore();
}

bool TStringGrid::MoveByKey(int key) {
    switch (key) {
    case Qt::Key_Up:
        MoveCurrentRow(-1);
        return true;
    case Qt::Key_Down:
        MoveCurrentRow(1);
        return true;
    case Qt::Key_PageUp:
        MoveCurrentRow(-rowCount());
        return true;
    case Qt::Key_PageDown:
        MoveCurrentRow(rowCount());
        return true;
    default:
        return false;
    }
}

void TStringGrid::mousePressEvent(QMouseEvent* event) {
    // Focus stays with an open editor; a click elsewhere in the grid does not
    // close it by itself.
    if (!Editor() && !hasFocus())
        setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    const QModelIndex cell = indexAt(at);
    if (!cell.isValid() || cell.column() != kValueColumn)
        return;
    if (cell != currentIndex()) {
        HideEditor();
        SetCurrentRow(cell.row());
        return;
    }
    ShowEditor(false);
    if (QLineEdit* editor = Editor())
        editor->setCursorPosition(editor->cursorPositionAt(editor->mapFrom(viewport(), at)));
}

void TStringGrid::focusInEvent(QFocusEvent* event) {
    QTableWidget::focusInEvent(event);
    if (QLineEdit* editor = Editor())
        editor->setFocus(event->reason());
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void TStringGrid::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void TStringGrid::wheelEvent(QWheelEvent* event) {
    wheelRemainder_ += event->angleDelta().y();
    const int steps = wheelRemainder_ / kWheelStep;
    wheelRemainder_ -= steps * kWheelStep;
    if (steps != 0)
        MoveCurrentRow(-steps);
    event->accept();
}

void TStringGrid::scrollTo(const QModelIndex&, ScrollHint) {}
