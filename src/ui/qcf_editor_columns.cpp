// Column selection and editing in the control-file editor: mouse, automatic scroll, painting, keys.
#include "ui/qcf_editor.h"

#include "core/columns.h"
#include "core/text.h"
#include "ui/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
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

namespace {

// Whether a long line can be painted in part: laid out as one line, with no tab (whose stops
// depend on all that comes before it), no input being composed, and only characters that are
// shaped one by one from left to right.
bool paintable_in_part(const QTextBlock& block)
{
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() != 1 || !layout->preeditAreaText().isEmpty())
        return false;
    const QString text = block.text();
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x300 && c != QLatin1Char('\t'); });
}

// The ranges that fall in [from, to) of a line of `length` characters, made relative to
// `from`; a range reaching past the line's end (its line feed) keeps that reach when `to` is
// the line's end.
QList<QTextLayout::FormatRange> ranges_within(const QList<QTextLayout::FormatRange>& ranges, int from, int to,
                                              int length)
{
    QList<QTextLayout::FormatRange> out;
    for (QTextLayout::FormatRange r : ranges) {
        const int start = std::max(r.start, from);
        const int end = std::min(r.start + r.length, to == length ? r.start + r.length : to);
        if (end <= start)
            continue;
        r.start = start - from;
        r.length = end - start;
        out << r;
    }
    return out;
}

} // namespace

void QcfEditor::keep_long_line_ready(const QTextBlock& line)
{
    if (!line.isValid() || line.length() <= LONG_LINE_CHARS)
        return;
    QTextLayout* layout = line.layout();
    // Each layout lets its glyphs go unless told to keep them; the next question of a
    // position shapes the whole line again, and keeps what it shaped until the next edit.
    layout->setCacheEnabled(true);
    // The toolkit's plain-text layout gives every line the document's own options, whose
    // direction is found from the text: by the first character that has one, on every
    // question of a position. Characters below U+0300 (Latin, digits, signs, no combining
    // mark) are laid out left to right whatever the line's direction, and a line of nothing
    // else is left to right all along: saying so changes nothing but the reading.
    QTextOption option = layout->textOption();
    if (option.textDirection() == Qt::LeftToRight)
        return;
    const QString text = line.text();
    if (!std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x300; }))
        return;
    option.setTextDirection(Qt::LeftToRight);
    layout->setTextOption(option);
}

void QcfEditor::paint_line_in_part(QPainter& painter, const QTextBlock& block, const QPointF& offset,
                                   const QRect& clip, const QList<QTextLayout::FormatRange>& selections,
                                   std::optional<int> cursor) const
{
    const QTextLayout* layout = block.layout();
    const QTextLine line = layout->lineAt(0);
    const QString text = block.text();
    const int length = int(text.size());
    // The characters under the clip, and a few on either side for glyphs that reach out of
    // their cells.
    const QPointF origin = offset + layout->position();
    const qreal spare = 4 * QFontMetricsF(document()->defaultFont()).maxWidth();
    const int from = std::max(0, line.xToCursor(clip.left() - origin.x() - spare) - 2);
    const int to = std::min(length, line.xToCursor(clip.right() + 1 - origin.x() + spare) + 2);
    if (to <= from)
        return;

    QTextLayout part(text.mid(from, to - from), document()->defaultFont());
    part.setTextOption(layout->textOption());
    part.setFormats(ranges_within(layout->formats(), from, to, length));
    part.setPosition(layout->position());
    part.beginLayout();
    QTextLine piece = part.createLine();
    piece.setLeadingIncluded(true);
    piece.setNumColumns(to - from);
    piece.setPosition(QPointF(line.cursorToX(from), line.y()));
    part.endLayout();

    part.draw(&painter, offset, ranges_within(selections, from, to, length), clip);
    if (cursor && *cursor >= from && *cursor <= to)
        part.drawCursor(&painter, offset, *cursor - from, cursorWidth());
}

bool QcfEditor::paint_long_lines_in_part(QPaintEvent* event)
{
    const QRect viewport_rect = viewport()->rect();
    QSet<int> in_part; // the shown lines painted in part
    {
        QPointF at = contentOffset();
        for (QTextBlock b = firstVisibleBlock(); b.isValid() && at.y() <= viewport_rect.height(); b = b.next()) {
            if (!b.isVisible())
                continue;
            if (b.length() <= LONG_LINE_CHARS) {
                at.ry() += blockBoundingRect(b).height();
                continue;
            }
            // Laid out first (keeping its glyphs), then asked about.
            b.layout()->setCacheEnabled(true);
            at.ry() += blockBoundingRect(b).height();
            keep_long_line_ready(b);
            if (paintable_in_part(b))
                in_part.insert(b.blockNumber());
        }
    }
    if (in_part.isEmpty())
        return false;

    // The toolkit's own painting of a plain-text view, line by line.
    QPainter painter(viewport());
    QPointF offset(contentOffset());
    QRect er = event->rect();
    const bool editable = !isReadOnly();
    QTextBlock block = firstVisibleBlock();
    const qreal maximum_width = document()->documentLayout()->documentSize().width();
    painter.setBrushOrigin(offset);
    // The right margin is kept clean of full-width selections.
    const int max_x = int(offset.x() + std::max(qreal(viewport_rect.width()), maximum_width)
                          - document()->documentMargin() + cursorWidth());
    er.setRight(std::min(er.right(), max_x));
    painter.setClipRect(er);
    const QAbstractTextDocumentLayout::PaintContext context = getPaintContext();
    painter.setPen(context.palette.text().color());

    while (block.isValid()) {
        const QRectF r = blockBoundingRect(block).translated(offset);
        QTextLayout* layout = block.layout();
        if (!block.isVisible()) {
            offset.ry() += r.height();
            block = block.next();
            continue;
        }
        if (r.bottom() >= er.top() && r.top() <= er.bottom()) {
            const QTextBlockFormat block_format = block.blockFormat();
            const QBrush background = block_format.background();
            if (background != Qt::NoBrush) {
                QRectF contents = r;
                contents.setWidth(std::max(r.width(), maximum_width));
                painter.fillRect(contents, background);
            }
            QList<QTextLayout::FormatRange> selections;
            const int position = block.position();
            const int length = block.length();
            for (const QAbstractTextDocumentLayout::Selection& range : context.selections) {
                const int start = range.cursor.selectionStart() - position;
                const int end = range.cursor.selectionEnd() - position;
                if (start < length && end > 0 && end > start) {
                    QTextLayout::FormatRange o;
                    o.start = start;
                    o.length = end - start;
                    o.format = range.format;
                    selections << o;
                } else if (!range.cursor.hasSelection() && range.format.hasProperty(QTextFormat::FullWidthSelection)
                           && block.contains(range.cursor.position())) {
                    // A full-width selection needs only a position to name its line.
                    QTextLayout::FormatRange o;
                    const QTextLine l = layout->lineForTextPosition(range.cursor.position() - position);
                    o.start = l.textStart();
                    o.length = l.textLength();
                    if (o.start + o.length == length - 1)
                        ++o.length; // the line feed
                    o.format = range.format;
                    selections << o;
                }
            }
            const bool draw_cursor = (editable || (textInteractionFlags() & Qt::TextSelectableByKeyboard))
                                     && context.cursorPosition >= position
                                     && context.cursorPosition < position + length;
            bool cursor_as_block = draw_cursor && overwriteMode();
            if (cursor_as_block) {
                if (context.cursorPosition == position + length - 1) {
                    cursor_as_block = false;
                } else {
                    QTextLayout::FormatRange o;
                    o.start = context.cursorPosition - position;
                    o.length = 1;
                    o.format.setForeground(palette().base());
                    o.format.setBackground(palette().text());
                    selections << o;
                }
            }
            const bool composing = editable && context.cursorPosition < -1 && !layout->preeditAreaText().isEmpty();
            std::optional<int> cursor;
            if ((draw_cursor && !cursor_as_block) || composing)
                cursor = context.cursorPosition < -1 ? layout->preeditAreaPosition() - (context.cursorPosition + 2)
                                                     : context.cursorPosition - position;
            if (length > LONG_LINE_CHARS && in_part.contains(block.blockNumber())) {
                paint_line_in_part(painter, block, offset, er, selections, cursor);
            } else {
                layout->draw(&painter, offset, selections, er);
                if (cursor)
                    layout->drawCursor(&painter, offset, *cursor, cursorWidth());
            }
        }
        offset.ry() += r.height();
        if (offset.y() > viewport_rect.height())
            break;
        block = block.next();
    }
    if (backgroundVisible() && !block.isValid() && offset.y() <= er.bottom()
        && (centerOnScroll() || verticalScrollBar()->maximum() == verticalScrollBar()->minimum()))
        painter.fillRect(QRect(QPoint(er.left(), int(offset.y())), er.bottomRight()), palette().window());
    return true;
}

void QcfEditor::keep_glyphs_of_lines_in_view()
{
    // A line lets its glyphs go after each paint unless told to keep them, and is shaped
    // again at the next: a view shown again (a tab brought back, a dialog closed over it)
    // would shape every line in it, each colour run apart. The lines in view keep theirs;
    // a line leaving the view lets them go, so no more than a screenful is ever kept.
    QList<QTextBlock> shown;
    const qreal bottom = viewport()->height();
    qreal y = contentOffset().y();
    for (QTextBlock b = firstVisibleBlock(); b.isValid() && y <= bottom; b = b.next()) {
        if (!b.isVisible())
            continue;
        if (b.length() <= LONG_LINE_CHARS)
            shown << b;
        y += blockBoundingRect(b).height();
    }
    // The lines kept are followed by cursors, which stay on a line through edits made
    // meanwhile (a line taken away takes its layout with it).
    std::optional<QImage> nowhere;
    std::optional<QPainter> away;
    for (const QTextCursor& kept : std::as_const(lines_keeping_glyphs_)) {
        const QTextBlock b = kept.block();
        if (!b.isValid() || b.length() > LONG_LINE_CHARS || shown.contains(b))
            continue;
        QTextLayout* layout = b.layout();
        if (!layout->cacheEnabled())
            continue;
        layout->setCacheEnabled(false);
        // A paint that draws nothing is the one call that lets a laid-out line's glyphs go.
        if (!away) {
            nowhere.emplace(1, 1, QImage::Format_ARGB32_Premultiplied);
            away.emplace(&*nowhere);
        }
        layout->draw(&*away, QPointF(0, -1.0e6), {}, QRectF(0, 0, 1, 1));
    }
    lines_keeping_glyphs_.clear();
    lines_keeping_glyphs_.reserve(shown.size());
    for (const QTextBlock& b : std::as_const(shown)) {
        b.layout()->setCacheEnabled(true);
        lines_keeping_glyphs_ << QTextCursor(b);
    }
}

void QcfEditor::paintEvent(QPaintEvent* event)
{
    colour_lines_in_view();
    keep_glyphs_of_lines_in_view();
    if (!paint_long_lines_in_part(event))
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
