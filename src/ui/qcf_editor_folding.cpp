// Folding, focus mode and the gutter of the control-file editor: which lines are displayed.
#include "ui/qcf_editor.h"

#include "core/folding.h"
#include "core/text.h"
#include "ui/editor_margins.h"
#include "ui/theme.h"

#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTextBlock>

namespace edit_orvel::ui {

namespace {

QColor role(const char* name)
{
    return theme::color(QString::fromLatin1(name)).qcolor();
}

// A cursor at the start of a line, which moves with the text typed or removed above it.
QTextCursor line_start_mark(QTextDocument* doc, int line)
{
    QTextCursor c(doc);
    c.setPosition(doc->findBlockByNumber(line).position());
    return c;
}

// A cursor at the end of a line: text typed at the end of the line, a line break included,
// stays inside the range it closes.
QTextCursor line_end_mark(QTextDocument* doc, int line)
{
    const QTextBlock b = doc->findBlockByNumber(line);
    QTextCursor c(doc);
    c.setPosition(b.position() + b.length() - 1);
    return c;
}

} // namespace

void QcfEditor::setup_margins()
{
    gutter_ = new Gutter(this);
    focus_banner_ = new FocusBanner(this);
    focus_banner_->hide();
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { update_gutter_width(); });
    connect(this, &QPlainTextEdit::updateRequest, this, &QcfEditor::on_update_request);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &QcfEditor::keep_caret_displayed);
    update_gutter_width();
}

// --- fold regions and the fold set ---------------------------------------------------------

QSet<int> QcfEditor::fold_set() const
{
    QSet<int> out;
    for (const QTextCursor& mark : fold_marks_)
        out.insert(mark.blockNumber());
    return out;
}

bool QcfEditor::is_foldable(int line) const
{
    return fold_regions_.contains(line);
}

bool QcfEditor::is_folded(int line) const
{
    for (const QTextCursor& mark : fold_marks_)
        if (mark.blockNumber() == line)
            return true;
    return false;
}

void QcfEditor::set_fold_set(const QSet<int>& headers)
{
    fold_marks_.clear();
    QList<int> sorted(headers.begin(), headers.end());
    std::sort(sorted.begin(), sorted.end());
    for (int line : sorted)
        if (line >= 0 && line < blockCount())
            fold_marks_.append(line_start_mark(document(), line));
}

void QcfEditor::toggle_fold(int line)
{
    if (!is_foldable(line))
        return;
    QSet<int> folds = fold_set();
    if (folds.contains(line))
        folds.remove(line);
    else
        folds.insert(line);
    set_fold_set(folds);
    apply_folds();
}

void QcfEditor::fold_all()
{
    set_fold_set(QSet<int>(fold_regions_.keyBegin(), fold_regions_.keyEnd()));
    apply_folds();
}

void QcfEditor::unfold_all()
{
    fold_marks_.clear();
    apply_folds();
}

void QcfEditor::rebuild_fold_regions(const QMap<int, int>& regions)
{
    const bool regions_changed = regions != fold_regions_;
    fold_regions_ = regions;
    // Headers that no longer head a region leave the fold set; two marks pushed onto one
    // line by a deletion count once.
    const QSet<int> folds = fold_set();
    QSet<int> kept;
    for (int line : folds)
        if (fold_regions_.contains(line))
            kept.insert(line);
    if (kept.size() != fold_marks_.size())
        set_fold_set(kept);
    update_gutter_width();
    // Nothing folded, no focus and every line shown: the display stays as it is, and only
    // the gutter's triangles follow the regions.
    if (fold_marks_.isEmpty() && !focus_ && !hides_lines_) {
        if (regions_changed)
            gutter_->update();
        return;
    }
    // The display follows the regions as they are now, so that a fold never hides lines
    // that moved into or out of its section since it was folded.
    apply_folds();
}

void QcfEditor::toggle_fold_at(int y)
{
    QTextBlock block = firstVisibleBlock();
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    while (block.isValid()) {
        if (block.isVisible()) {
            const qreal height = blockBoundingRect(block).height();
            if (y >= top && y <= top + height) {
                toggle_fold(block.blockNumber());
                return;
            }
            top += height;
        }
        block = block.next();
    }
}

// --- which blocks are displayed -------------------------------------------------------------

void QcfEditor::apply_folds()
{
    QTextDocument* doc = document();
    // A fold never hides the caret: the fold it would fall into opens instead.
    const int caret = textCursor().blockNumber();
    QSet<int> folds = fold_set();
    QList<std::pair<int, int>> hidden = core::folding::hidden_ranges(fold_regions_, folds);
    bool dropped = false;
    for (const auto& [first, last] : hidden)
        if (caret >= first && caret <= last) {
            folds.remove(first - 1);
            dropped = true;
        }
    if (dropped) {
        set_fold_set(folds);
        hidden = core::folding::hidden_ranges(fold_regions_, folds);
    }
    const std::optional<std::pair<int, int>> focus = focus_range();

    int dirty_from = -1;
    int dirty_to = -1;
    bool hides = false;
    qsizetype next_hidden = 0;
    int line = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next(), ++line) {
        while (next_hidden < hidden.size() && hidden[next_hidden].second < line)
            ++next_hidden;
        const bool folded_away = next_hidden < hidden.size() && line >= hidden[next_hidden].first;
        const bool outside_focus = focus && (line < focus->first || line > focus->second);
        const bool visible = !folded_away && !outside_focus;
        hides |= !visible;
        if (b.isVisible() == visible)
            continue;
        b.setVisible(visible);
        if (dirty_from < 0)
            dirty_from = b.position();
        dirty_to = b.position() + b.length();
    }
    hides_lines_ = hides;
    // Heights are laid out again only where the display changed.
    if (dirty_from >= 0)
        doc->markContentsDirty(dirty_from, dirty_to - dirty_from);
    viewport()->update();
    gutter_->update();
}

void QcfEditor::keep_caret_displayed()
{
    if (keeping_view_)
        return;
    const int caret = textCursor().blockNumber();
    // The caret went where focus mode hides the text (a search, a structured edit, a jump
    // to the end): show the whole file rather than let typing change lines nobody sees.
    if (const auto focus = focus_range(); focus && (caret < focus->first || caret > focus->second)) {
        clear_focus();
        return;
    }
    if (!textCursor().block().isVisible())
        apply_folds();
}

// --- focus mode -----------------------------------------------------------------------------

std::optional<std::pair<int, int>> QcfEditor::focus_range() const
{
    if (!focus_)
        return std::nullopt;
    return std::pair{focus_->first.blockNumber(), std::max(focus_->first.blockNumber(), focus_->second.blockNumber())};
}

void QcfEditor::focus_on(int first_line, int last_line, const QString& label)
{
    const int last_index = std::max(0, blockCount() - 1);
    const int first = std::clamp(std::min(first_line, last_line), 0, last_index);
    const int last = std::clamp(std::max(first_line, last_line), 0, last_index);
    focus_ = std::pair{line_start_mark(document(), first), line_end_mark(document(), last)};
    focus_label_ = label;
    {
        // The caret goes into the range first, so that it is never left on a hidden line.
        const ViewGuard guard(this);
        const int caret = textCursor().blockNumber();
        if (caret < first || caret > last) {
            QTextCursor c = textCursor();
            c.setPosition(document()->findBlockByNumber(first).position());
            setTextCursor(c);
        }
    }
    apply_folds();
    update_gutter_width();
    focus_banner_->show();
    focus_banner_->raise();
    ensureCursorVisible();
    Q_EMIT focus_changed(true, label);
}

void QcfEditor::clear_focus()
{
    if (!focus_)
        return;
    focus_.reset();
    focus_label_.clear();
    apply_folds();
    update_gutter_width();
    focus_banner_->hide();
    ensureCursorVisible();
    Q_EMIT focus_changed(false, QString());
}

// --- view state across a whole-text replacement --------------------------------------------

QcfEditor::ViewLines QcfEditor::view_lines() const
{
    return ViewLines{fold_set(), focus_range(), focus_label_};
}

void QcfEditor::restore_view_lines(const ViewLines& saved, const QStringList& old_lines, const QStringList& new_lines)
{
    // A whole-text replacement resets every mark; the folds and the focus range are carried
    // over to the lines that correspond, so they keep pointing at the same text.
    const core::folding::LineMapping mapping(old_lines, new_lines);
    QSet<int> folds;
    for (int line : saved.folds)
        if (const std::optional<int> moved = mapping.map(line))
            folds.insert(*moved);
    set_fold_set(folds);
    if (!saved.focus)
        return;
    if (const auto range = mapping.map_range(*saved.focus)) {
        focus_ = std::pair{line_start_mark(document(), range->first), line_end_mark(document(), range->second)};
        focus_label_ = saved.label;
        // The toolkit put the caret at the start; it goes where the text is shown.
        const int caret = textCursor().blockNumber();
        if (caret < range->first || caret > range->second) {
            QTextCursor c = textCursor();
            c.setPosition(document()->findBlockByNumber(range->first).position());
            setTextCursor(c);
        }
        return;
    }
    focus_.reset();
    focus_label_.clear();
    focus_banner_->hide();
    update_gutter_width();
    Q_EMIT focus_changed(false, QString());
}

// --- sizes, placement and painting ----------------------------------------------------------

int QcfEditor::focus_banner_height() const
{
    return focus_ ? fontMetrics().height() + 10 : 0;
}

int QcfEditor::gutter_width() const
{
    int digits = 1;
    for (int n = std::max(1, incoming_lines_ >= 0 ? incoming_lines_ : blockCount()); n >= 10; n /= 10)
        ++digits;
    digits = std::max(digits, 2);
    return Gutter::PADDING + digits * fontMetrics().horizontalAdvance(QLatin1Char('9')) + Gutter::PADDING +
           Gutter::FOLD_COLUMN_WIDTH;
}

void QcfEditor::update_gutter_width()
{
    if (!gutter_)
        return;
    const int width = gutter_width();
    const int banner = focus_banner_height();
    // Called for every change of the line count and every whole repaint: the margins are
    // set (which lays the viewport out again) only when they change, that is when the line
    // count gains or loses a digit, the font is zoomed or the banner comes or goes.
    if (width == applied_margins_.first && banner == applied_margins_.second)
        return;
    applied_margins_ = {width, banner};
    setViewportMargins(width, banner, 0, 0);
    gutter_->setFixedWidth(width);
    place_margins();
}

void QcfEditor::place_margins()
{
    if (!gutter_)
        return;
    const QRect r = contentsRect();
    const int width = gutter_width();
    gutter_->setGeometry(r.left(), r.top(), width, r.height());
    focus_banner_->setGeometry(r.left() + width, r.top(), r.width() - width, focus_banner_height());
}

void QcfEditor::on_update_request(const QRect& rect, int dy)
{
    if (dy != 0)
        gutter_->scroll(0, dy);
    else
        gutter_->update(0, rect.y() + focus_banner_height(), gutter_->width(), rect.height());
    if (rect.contains(viewport()->rect()))
        update_gutter_width();
}

void QcfEditor::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    place_margins();
}

void QcfEditor::paint_gutter(QPaintEvent* event)
{
    QPainter p(gutter_);
    const QRect damaged = event->rect();
    const int width = gutter_->width();
    p.fillRect(damaged, role("gutter.background"));
    p.setPen(role("gutter.line"));
    p.drawLine(width - 1, damaged.top(), width - 1, damaged.bottom());

    const int offset = focus_banner_height();
    const int line_height = fontMetrics().height();
    const QSet<int> folds = fold_set();
    QTextBlock block = firstVisibleBlock();
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top() + offset;
    p.setFont(font());
    while (block.isValid() && top <= damaged.bottom()) {
        if (!block.isVisible()) {
            block = block.next();
            continue;
        }
        const qreal bottom = top + blockBoundingRect(block).height();
        if (bottom >= damaged.top()) {
            const int number = block.blockNumber();
            p.setPen(role("gutter.text"));
            p.drawText(QRect(0, int(top), width - Gutter::FOLD_COLUMN_WIDTH - 4, line_height),
                       Qt::AlignRight | Qt::AlignVCenter, QString::number(number + 1));
            if (is_foldable(number)) {
                const int left = width - Gutter::FOLD_COLUMN_WIDTH + 3;
                const int c = int(top) + line_height / 2;
                QPolygon triangle;
                if (folds.contains(number))
                    triangle << QPoint(left, c - 4) << QPoint(left + 6, c) << QPoint(left, c + 4);
                else
                    triangle << QPoint(left - 1, c - 2) << QPoint(left + 7, c - 2) << QPoint(left + 3, c + 4);
                p.setPen(Qt::NoPen);
                p.setBrush(role("gutter.fold_marker"));
                p.drawPolygon(triangle);
                p.setBrush(Qt::NoBrush);
            }
        }
        top = bottom;
        block = block.next();
    }
}

QString QcfEditor::focus_banner_text() const
{
    return QStringLiteral("Showing only: %1   -   the rest of the file is hidden, not deleted (Esc to show all)")
        .arg(focus_label_.isEmpty() ? QStringLiteral("one section") : focus_label_);
}

void QcfEditor::paint_focus_banner(QPaintEvent* event)
{
    QPainter p(focus_banner_);
    const QRect r = focus_banner_->rect();
    p.fillRect(r, role("banner.background"));
    p.setPen(role("banner.border"));
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    p.setPen(role("banner.text"));
    p.setFont(font());
    p.drawText(QRect(8, 0, r.width() - 16, r.height()), Qt::AlignLeft | Qt::AlignVCenter, focus_banner_text());
}

} // namespace edit_orvel::ui
