#pragma once

// The parameter grid: a fixed label column and a value column edited in
// place. Only value cells can be current; the keyboard, the mouse and the
// wheel move between rows of the value column only.
//
// Every character typed into the grid or its editor first goes through the
// key-press handler, which may replace it or discard it (a null QChar). Keys
// without a character (arrows, Delete, F2, page keys, Shift+Insert) and text
// pasted into the editor do not pass through it. The editor writes every
// change into its cell at once, so the cell always holds what the user sees.

#include <QTableWidget>

#include <functional>

class QLineEdit;

class TStringGrid : public QTableWidget {
    Q_OBJECT

public:
    static constexpr int kLabelColumn = 0;
    static constexpr int kValueColumn = 1;

    using KeyPressHandler = std::function<void(QChar& key)>;

    TStringGrid(int rows, QWidget* parent = nullptr);

    void SetKeyPressHandler(KeyPressHandler handler);

    QString CellText(int column, int row) const;
    void SetCellText(int column, int row, const QString& text);

    // The open in-place editor, or null.
    QLineEdit* Editor() const;
    // Opens the editor on the current cell, its text selected or the caret at
    // the end.
    void ShowEditor(bool selectAll);
    void HideEditor();
    // Moves the current cell by rows (clamped to the grid), closing the editor.
    void MoveCurrentRow(int rows);
    // Up, Down, PageUp and PageDown move the current row; false for other keys.
    bool MoveByKey(int key);

    // A character from the keyboard, as typed into the grid or its editor.
    void TypeCharacter(QChar typed);

    // Sends focus on to the next or previous control, closing the editor.
    void LeaveByTab(bool forward);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // Every row is always in view; the value column deliberately shows only
    // its start and must never be scrolled into view.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

private:
    void SetCurrentRow(int row);

    KeyPressHandler keyPress_;
    int wheelRemainder_ = 0;
};

// The character a key press types, or a null QChar for keys that type none.
// Control with a letter types its control code (Ctrl+C is 3) on every
// platform.
QChar TypedCharacter(const QKeyEvent& event);
