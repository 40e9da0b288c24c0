// Column selection and editing in the control-file editor: mouse, automatic scroll, painting, keys.
#include "ui/qcf_editor.h"

#include "core/columns.h"
#include "core/text.h"
#include "ui/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <cmath>

namespace edit_orvel::ui {

namespace col = core::columns;

void QcfEditor::setup_column_selection()
{
    autoscroll_timer_.setInterval(AUTOSCROLL_INTERVAL_MS);
    connect(&autoscroll_timer_, &QTimer::timeout, this, &QcfEditor::autoscroll_tick);
}

std::optional<col::Block> QcfEditor::column_block() const
{
    if (!column_anchor_ || !column_cursor_)
        return std::nullopt;
    return col::Block(column_anchor_->first, column_anchor_->second, column_cursor_->first, column_cursor_->second);
}

void QcfEditor::set_column_corners(std::optional<ColumnPoint> anchor, std::optional<ColumnPoint> cursor)
{
    column_anchor_ = anchor;
    column_cursor_ = cursor;
    viewport()->update();
    Q_EMIT column_selection_changed();
}

void QcfEditor::clear_column_selection()
{
    if (!column_anchor_)
        return;
    set_column_corners(std::nullopt, std::nullopt);
}

QcfEditor::ColumnPoint QcfEditor::column_position_at(const QPoint& point) const
{
    const QTextCursor c = cursorForPosition(point);
    const QTextBlock block = c.block();
    const int line = block.blockNumber();
    const int column = c.positionInBlock();
    const int length = block.length() - 1;
    if (column < length)
        return {line, column};
    // At or past the end of a short line the column runs on in widths of a digit, so a drag
    // past the ends of short lines selects virtual columns beyond them.
    QTextCursor end(block);
    end.movePosition(QTextCursor::EndOfBlock);
    const int e = cursorRect(end).left();
    const int a = fontMetrics().horizontalAdvance(QLatin1Char('9'));
    if (a <= 0)
        return {line, column};
    const double beyond = std::max(0.0, double(point.x() - e) / a);
    return {line, length + int(std::nearbyint(beyond))};
}

int QcfEditor::column_x(int line, int column) const
{
    const QTextBlock block = document()->findBlockByNumber(line);
    const int length = block.length() - 1;
    QTextCursor c(block);
    if (column <= length) {
        c.setPosition(block.position() + column);
        return cursorRect(c).left();
    }
    c.movePosition(QTextCursor::EndOfBlock);
    return cursorRect(c).left() + (column - length) * fontMetrics().horizontalAdvance(QLatin1Char('9'));
}

void QcfEditor::_apply_column_edit(const QStringList& new_lines, bool keep_selection)
{
    replace_lines(new_lines);
    if (!keep_selection)
        clear_column_selection();
    viewport()->update();
}

// --- mouse ----------------------------------------------------------------------------------

void QcfEditor::mousePressEvent(QMouseEvent* event)
{
    if ((event->modifiers() & COLUMN_DRAG_MODIFIERS) || column_mode_enabled) {
        QTextCursor c = textCursor();
        if (c.hasSelection()) {
            c.clearSelection();
            setTextCursor(c);
        }
        const ColumnPoint at = column_position_at(event->position().toPoint());
        column_dragging_ = true;
        last_drag_x_ = int(event->position().x());
        set_column_corners(at, at);
        event->accept();
        return;
    }
    clear_column_selection();
    QPlainTextEdit::mousePressEvent(event);
}

void QcfEditor::mouseMoveEvent(QMouseEvent* event)
{
    if (column_dragging_) {
        last_drag_x_ = int(event->position().x());
        set_column_corners(column_anchor_, column_position_at(event->position().toPoint()));
        update_autoscroll(int(event->position().y()));
        event->accept();
        return;
    }
    QPlainTextEdit::mouseMoveEvent(event);
}

void QcfEditor::mouseReleaseEvent(QMouseEvent* event)
{
    if (column_dragging_) {
        column_dragging_ = false;
        autoscroll_timer_.stop();
        autoscroll_direction_ = 0;
        event->accept();
        return;
    }
    QPlainTextEdit::mouseReleaseEvent(event);
}

void QcfEditor::update_autoscroll(int y)
{
    const int height = viewport()->height();
    autoscroll_direction_ = y < AUTOSCROLL_MARGIN ? -1 : y > height - AUTOSCROLL_MARGIN ? 1 : 0;
    if (autoscroll_direction_ != 0 && !autoscroll_timer_.isActive())
        autoscroll_timer_.start();
    else if (autoscroll_direction_ == 0 && autoscroll_timer_.isActive())
        autoscroll_timer_.stop();
}

void QcfEditor::autoscroll_tick()
{
    if (!column_dragging_ || autoscroll_direction_ == 0) {
        autoscroll_timer_.stop();
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + autoscroll_direction_ * bar->singleStep());
    // Holding the mouse past an edge keeps extending the selection without further moves.
    const int edge = autoscroll_direction_ < 0 ? 0 : viewport()->height() - 1;
    set_column_corners(column_anchor_, column_position_at(QPoint(last_drag_x_, edge)));
}

// --- painting -------------------------------------------------------------------------------

void QcfEditor::paintEvent(QPaintEvent* event)
{
    colour_lines_in_view();
    QPlainTextEdit::paintEvent(event);
    const std::optional<col::Block> block = column_block();
    if (!block)
        return;
    QPainter p(viewport());
    QColor fill = theme::color(QStringLiteral("selection.column")).qcolor();
    fill.setAlpha(COLUMN_SELECTION_ALPHA);
    const QPointF offset = contentOffset();
    for (int line = block->first_line; line <= block->last_line; ++line) {
        const QTextBlock b = document()->findBlockByNumber(line);
        if (!b.isValid() || !b.isVisible())
            continue;
        const QRectF geometry = blockBoundingGeometry(b).translated(offset);
        if (geometry.bottom() < 0 || geometry.top() > viewport()->height())
            continue;
        const int x1 = column_x(line, block->first_column);
        const int x2 = column_x(line, block->last_column);
        p.fillRect(QRectF(x1, geometry.top(), std::max(2, x2 - x1), geometry.height()), fill);
    }
}

// --- keys -----------------------------------------------------------------------------------

bool QcfEditor::handle_column_key(QKeyEvent* event)
{
    const std::optional<col::Block> block = column_block();
    if (!block)
        return false;
    const auto lines = [this] { return core::text::split_lines(file_text()); };
    const int key = event->key();

    if (key == Qt::Key_Escape) {
        clear_column_selection();
        return true;
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        if (block->is_empty()) {
            const int c = block->first_column;
            if (key == Qt::Key_Backspace) {
                if (c == 0)
                    return true;
                _apply_column_edit(col::delete_block(lines(), col::Block(block->first_line, c - 1, block->last_line, c)));
                set_column_corners(ColumnPoint{column_anchor_->first, c - 1}, ColumnPoint{column_cursor_->first, c - 1});
            } else {
                _apply_column_edit(col::delete_block(lines(), col::Block(block->first_line, c, block->last_line, c + 1)));
            }
            return true;
        }
        const QStringList result = (event->modifiers() & Qt::ShiftModifier) ? col::blank(lines(), *block)
                                                                              : col::delete_block(lines(), *block);
        _apply_column_edit(result);
        return true;
    }
    if (event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(col::extract(lines(), *block).join(QLatin1Char('\n')));
        return true;
    }
    if (event->matches(QKeySequence::Paste)) {
        const QStringList pasted = col::clipboard_lines(QApplication::clipboard()->text());
        _apply_column_edit(col::paste(lines(), *block, pasted), false);
        return true;
    }
    const QString text = event->text();
    const bool printable = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar ch) {
        return ch.isPrint();
    });
    if (printable) {
        _apply_column_edit(col::replace(lines(), *block, text));
        // Typing goes on down the column.
        const int column = block->first_column + int(text.size());
        set_column_corners(ColumnPoint{column_anchor_->first, column}, ColumnPoint{column_cursor_->first, column});
        return true;
    }
    return false;
}

} // namespace edit_orvel::ui
