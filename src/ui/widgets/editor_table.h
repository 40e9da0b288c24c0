// The table of a table editor, with the keyboard of a form: Space ticks, Return commits, Tab leaves.
#pragma once

#include <QTableWidget>

namespace edit_orvel::ui {

// A QTableWidget for editing rows of values. Space ticks or unticks the check box shown in the
// current cell (a cell widget's box, as well as a checkable item); Return or Enter in a cell's
// editor commits that cell and goes no further, and on a cell not being edited opens its
// editor, so that it never presses a dialog button (Ctrl+Return does, from anywhere); Tab
// past the last cell and Shift+Tab before the first leave the table instead of wrapping
// round, and Ctrl+Tab or Ctrl+Shift+Tab leave it from any cell. Focus coming in lands on the
// table's current cell, scrolled into view, never on a cell's own box.
class EditorTable : public QTableWidget {
    Q_OBJECT
public:
    EditorTable(int rows, int columns, QWidget* parent = nullptr);

    // Makes the row's first editable cell current, gives the table the focus and opens the
    // cell's editor with its text selected, so that what is typed next lands there; in a
    // table not yet shown, the editor opens when it is.
    void edit_row(int row);

    // At its least the table still shows its header and LEAST_ROWS whole rows above its
    // horizontal scroll bar: a window made as small as it goes keeps some rows to read.
    static constexpr int LEAST_ROWS = 3;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    // Whether the current cell is the last (forward) or the first (backward) one Tab reaches.
    bool _at_end(bool forward) const;
    // Moves the focus to the next (or previous) widget of the window outside the table.
    void _leave(bool forward);

    QPersistentModelIndex pending_edit_;   // the cell to open once the table is shown
};

} // namespace edit_orvel::ui
