// The table of a table editor, with the keyboard of a form.
#include "ui/widgets/editor_table.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QChildEvent>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>

namespace edit_orvel::ui {

namespace {

// The first or last column or row, in the order shown, that is not hidden; -1 when none.
int editor_table_edge(const QHeaderView* header, int count, bool last)
{
    for (int i = 0; i < count; ++i) {
        // The scan follows the visual order, then maps to the logical index that the item
        // functions expect, because sections may have been moved. With four columns and last set,
        // it tries visual 3, then 2 if that one is hidden.
        const int visual = last ? count - 1 - i : i;
        const int logical = header->logicalIndex(visual);
        if (logical >= 0 && !header->isSectionHidden(logical))
            return logical;
    }
    return -1;
}

} // namespace

EditorTable::EditorTable(int rows, int columns, QWidget* parent) : QTableWidget(rows, columns, parent)
{
    // A Return that an editor leaves unhandled would travel on to the dialog's default button.
    viewport()->installEventFilter(this);
}

// Scans the row in logical column order for a visible editable item. If there is none, column 0
// becomes current and no editor opens; a row out of range changes nothing.
void EditorTable::edit_row(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    int column = 0;
    for (int c = 0; c < columnCount(); ++c) {
        const QTableWidgetItem* cell = item(row, c);
        if (!isColumnHidden(c) && cell && (cell->flags() & Qt::ItemIsEditable)) {
            column = c;
            break;
        }
    }
    // The current cell is set before the focus, because focusInEvent scrolls to whatever cell is
    // current and picks the first visible one when there is none.
    setCurrentCell(row, column);
    setFocus(Qt::OtherFocusReason);
    QTableWidgetItem* cell = item(row, column);
    if (!cell)
        return;
    scrollToItem(cell);
    if (!(cell->flags() & Qt::ItemIsEditable))
        return;
    if (isVisible()) {
        // Opening an editor now cancels a request still waiting from an earlier call.
        pending_edit_ = QPersistentModelIndex();
        editItem(cell);
    } else {
        // A persistent index follows its cell when rows are inserted or removed before the table
        // is shown, and turns invalid if the cell goes.
        pending_edit_ = indexFromItem(cell);
    }
}

QSize EditorTable::minimumSizeHint() const
{
    const QSize base = QTableWidget::minimumSizeHint();
    const int header = horizontalHeader()->isHidden() ? 0 : horizontalHeader()->sizeHint().height();
    const int rows = LEAST_ROWS * verticalHeader()->defaultSectionSize();
    const int bar = horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? 0 : horizontalScrollBar()->sizeHint().height();
    // With 24-pixel rows, a header of 25, a bar of 15 and a frame of 1, the least height is 2 + 25
    // + 72 + 15 = 114, unless the base class asks for more.
    return {base.width(), std::max(base.height(), 2 * frameWidth() + header + rows + bar)};
}

void EditorTable::showEvent(QShowEvent* event)
{
    QTableWidget::showEvent(event);
    if (!pending_edit_.isValid())
        return;
    const QModelIndex index = pending_edit_;
    // The request is cleared before it is used, so it is tried at one showing only; it is dropped
    // if another cell has become current meanwhile.
    pending_edit_ = QPersistentModelIndex();
    if (index == currentIndex())
        edit(index);
}

namespace {

// Presses the window's default button, or the first accepting one of its button rows.
void press_default(QWidget* window)
{
    QPushButton* chosen = nullptr;
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->isDefault() && button->isVisible() && button->isEnabled()) {
            chosen = button;
            break;
        }
    // Without a usable default button, only buttons with AcceptRole count; hidden or disabled ones
    // are passed over.
    if (!chosen)
        for (QDialogButtonBox* box : window->findChildren<QDialogButtonBox*>()) {
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == QDialogButtonBox::AcceptRole && button->isVisible() && button->isEnabled()) {
                    chosen = qobject_cast<QPushButton*>(button);
                    break;
                }
            if (chosen)
                break;
        }
    if (chosen)
        chosen->click();
}

} // namespace

void EditorTable::focusInEvent(QFocusEvent* event)
{
    QTableWidget::focusInEvent(event);
    // A click chooses its own cell, so neither the current cell nor the scroll position is touched
    // here.
    if (event->reason() == Qt::MouseFocusReason)
        return;
    QModelIndex current = currentIndex();
    if (!current.isValid() || isColumnHidden(current.column()) || isRowHidden(current.row())) {
        const int row = editor_table_edge(verticalHeader(), rowCount(), false);
        const int column = editor_table_edge(horizontalHeader(), columnCount(), false);
        // Every row or column is hidden, or the table is empty, so there is no cell to land on.
        if (row < 0 || column < 0)
            return;
        setCurrentCell(row, column);
        current = currentIndex();
    }
    scrollTo(current);
}

bool EditorTable::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport() && event->type() == QEvent::ChildAdded) {
        // A cell's own widget (a centred check box) is not a stop of its own for Tab: the
        // table is, on its current cell, where Space ticks the box.
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
            QList<QWidget*> parts = child->findChildren<QWidget*>();
            // findChildren leaves out the widget itself, so it is added to be treated like its
            // descendants.
            parts.prepend(child);
            for (QWidget* part : parts)
                if (part->focusPolicy() & Qt::TabFocus)
                    part->setFocusPolicy(Qt::ClickFocus);
        }
    }
    if (watched == viewport() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Come up from a cell's editor: its delegate has already committed the cell.
            event->accept();
            // Returning true stops the key at the viewport, so it reaches neither this table's
            // keyPressEvent nor the dialog.
            return true;
        }
    }
    return QTableWidget::eventFilter(watched, event);
}

void EditorTable::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is removed so that Enter on the keypad counts as unmodified, like Return.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Accepted in every case, even when nothing opens, so that the key does not travel on to
        // the dialog.
        event->accept();
        if (modifiers == Qt::ControlModifier) {
            press_default(window());
            return;
        }
        const QModelIndex current = currentIndex();
        if (!modifiers && current.isValid() && state() != EditingState && (current.flags() & Qt::ItemIsEditable))
            edit(current);
        return;
    }
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && (modifiers & Qt::ControlModifier)) {
        event->accept();
        // Backward travel may arrive as Backtab or as Tab with Shift held; both give false here.
        _leave(key == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier));
        return;
    }
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) && !(event->modifiers() & ~Qt::KeypadModifier)) {
        const QModelIndex current = currentIndex();
        if (QWidget* holder = current.isValid() ? cellWidget(current.row(), current.column()) : nullptr) {
            // The cell widget may be the button itself or a container with a check box inside; the
            // second is looked for only when the first fails.
            auto* box = qobject_cast<QAbstractButton*>(holder);
            if (!box)
                box = holder->findChild<QCheckBox*>();
            if (box && box->isEnabled() && box->isCheckable()) {
                // toggle() emits toggled but not clicked, so code that must notice Space has to
                // listen to toggled. Checkable items without a cell widget go on to the base
                // class.
                box->toggle();
                event->accept();
                return;
            }
        }
    }
    QTableWidget::keyPressEvent(event);
}

bool EditorTable::_at_end(bool forward) const
{
    if (rowCount() == 0 || columnCount() == 0)
        return true;
    const QModelIndex current = currentIndex();
    // With no current cell the base class decides where Tab goes.
    if (!current.isValid())
        return false;
    return current.row() == editor_table_edge(verticalHeader(), rowCount(), forward)
           && current.column() == editor_table_edge(horizontalHeader(), columnCount(), forward);
}

void EditorTable::_leave(bool forward)
{
    QWidget* w = this;
    for (;;) {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        // The focus chain is a ring, so coming back to the table means no other widget qualified,
        // and the focus stays put.
        if (!w || w == this)
            return;
        // Cell widgets and open editors are descendants of the table and are skipped, as leaving
        // must end outside it.
        if (isAncestorOf(w) || w->window() != window())
            continue;
        // A widget with a focus proxy is passed over, since focusing it would put the focus on
        // another widget.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(window()) && !w->focusProxy())
            break;
    }
    w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

bool EditorTable::focusNextPrevChild(bool next)
{
    // When Tab does not move between cells, the base class handles it.
    if (tabKeyNavigation() && _at_end(next)) {
        _leave(next);
        return true;
    }
    return QTableWidget::focusNextPrevChild(next);
}

void EditorTable::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    const bool next = hint == QAbstractItemDelegate::EditNextItem;
    // Tab in an editor arrives here as a hint, not through focusNextPrevChild. The position is
    // tested first, while the edited cell is still current.
    if ((next || hint == QAbstractItemDelegate::EditPreviousItem) && _at_end(next)) {
        // NoHint closes the editor without opening a neighbour's. This comes before leaving,
        // because closing can hand the focus back to the table.
        QTableWidget::closeEditor(editor, QAbstractItemDelegate::NoHint);
        _leave(next);
        return;
    }
    QTableWidget::closeEditor(editor, hint);
}

} // namespace edit_orvel::ui
