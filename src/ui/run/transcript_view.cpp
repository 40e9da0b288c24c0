/*
 * Keeps a growing text as a list of lines and paints the ones in view, with selection, copying and
 * scroll bars of its own. Appended text is cut at its line ends into lines_, widens the running
 * width estimate and resets the bar ranges; the text is laid out later, when painting asks for it,
 * and those layouts are cached by line index. Code that changes a line's text or the font must
 * therefore drop the matching layouts. The vertical bar counts lines and the horizontal bar
 * pixels, and painting and mouse hits both work from those two values. The free functions at the
 * end feed the view while it follows its bottom edge, and give it its font and colours.
 */
#include "ui/run/transcript_view.h"

#include "ui/theme.h"
#include "ui/widgets/clipped_bars.h"
#include "ui/widgets/panel_kit.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>

namespace edit_orvel::ui::run {

namespace {

// The space around the text, as a plain text editor leaves it.
constexpr int MARGIN = 4;
constexpr int TAB_COLUMNS = 8;

// One line laid out unwrapped in `font`.
void lay_out(QTextLayout& layout, const QFont& font)
{
    layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    // The text gets a single QTextLine, which is why the painting and hit-testing code reads
    // lineAt(0).
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e9);
    layout.endLayout();
}

// Sets a bar's palette back whenever a re-polish or a palette given from above changed it.
class BarPaletteKeeper : public QObject {
public:
    BarPaletteKeeper(QScrollBar* bar, const QPalette& palette) : QObject(bar), bar_(bar), palette_(palette) { bar->installEventFilter(this); }
    void set_palette(const QPalette& palette)
    {
        // Stored before it is applied, because setPalette raises a PaletteChange that comes back
        // through eventFilter, which would otherwise restore the former palette.
        palette_ = palette;
        bar_->setPalette(palette_);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The comparison ends the recursion: setPalette raises another PaletteChange, and that one
        // finds the palette already in place.
        if (watched == bar_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) &&
            (!bar_->testAttribute(Qt::WA_SetPalette) || bar_->palette() != palette_))
            bar_->setPalette(palette_);
        return QObject::eventFilter(watched, event);
    }

private:
    QScrollBar* bar_; // not owned: the keeper is the bar's child
    QPalette palette_;
};

// Dot, minus and plus count as part of a word, so that a double click takes a number such as
// -1.25e+03 whole.
bool word_character(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('+');
}

} // namespace

TranscriptView::TranscriptView(QWidget* parent) : QAbstractScrollArea(parent)
{
    viewport()->setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(1);
    _update_bars();
}

// LF, CR and CR LF each end a line. The piece before the first line end continues the last line,
// and each later piece starts a new one: "ab\ncd" after a last line "x" leaves "xab" and "cd".
void TranscriptView::append_text(QStringView text)
{
    if (text.isEmpty())
        return;
    qsizetype start = 0;
    bool first = true;
    const qsizetype n = text.size();
    // Runs one past the last character so that the tail is handled as a piece too; after a closing
    // line end that tail is empty and opens an empty last line.
    for (qsizetype i = 0; i <= n; ++i) {
        const bool end = i == n;
        const QChar c = end ? QChar() : text[i];
        if (!end && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        const QStringView piece = text.sliced(start, i - start);
        if (first) {
            // The cached layout still holds the old text of the last line, so it goes before the
            // line grows. An empty piece changes nothing and keeps it.
            if (!piece.isEmpty())
                layouts_.erase(qsizetype(lines_.size()) - 1);
            lines_.back() += piece;
            _note_width(lines_.back());
            first = false;
        } else {
            _add_line(piece.toString());
        }
        if (!end && c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    _update_bars();
    viewport()->update();
}

// Takes lines that are already split and does not look for line ends inside them. The first one
// opens a new line when first_starts_line is set and otherwise continues the last line; the others
// each open their own.
void TranscriptView::append_lines(QStringList lines, bool first_starts_line)
{
    if (lines.isEmpty())
        return;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString& text = lines[i];
        if (i > 0 || first_starts_line) {
            _add_line(std::move(text));
        } else if (!text.isEmpty()) {
            layouts_.erase(qsizetype(lines_.size()) - 1);
            lines_.back() += text;
            _note_width(lines_.back());
        }
    }
    _update_bars();
    viewport()->update();
}

void TranscriptView::_add_line(QString line)
{
    // Measured before the move, which leaves the argument without its text.
    _note_width(line);
    lines_.push_back(std::move(line));
}

// Keeps widest_columns_ as a width estimate in which each tab counts as a full TAB_COLUMNS: "a\tb"
// has 3 characters and counts 3 + 7 = 10 columns.
void TranscriptView::_note_width(const QString& line)
{
    // Even if the line were all tabs it could not pass the widest so far, so the scan is skipped:
    // with 80 columns noted, a line of up to 10 characters returns here.
    if (line.size() * TAB_COLUMNS <= widest_columns_)
        return;
    qsizetype columns = line.size();
    for (QChar c : line)
        if (c == QLatin1Char('\t'))
            columns += TAB_COLUMNS - 1;
    widest_columns_ = std::max(widest_columns_, columns);
}

void TranscriptView::clear()
{
    lines_.clear();
    // One empty line always remains after clearing, because appending and select_all use
    // lines_.back().
    lines_.emplace_back();
    // Layouts are found by line index, so old ones would be drawn for the new lines that take the
    // same numbers.
    _forget_layouts();
    widest_columns_ = 0;
    anchor_ = caret_ = Position{};
    selecting_ = false;
    _update_bars();
    viewport()->update();
}

QString TranscriptView::plain_text() const
{
    // Starts with one line feed between each pair of lines; with the lengths added, the reserve is
    // exact.
    qsizetype size = qsizetype(lines_.size()) - 1;
    for (const QString& line : lines_)
        size += line.size();
    QString text;
    text.reserve(size);
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        text += lines_[i];
    }
    return text;
}

// The anchor stays where the selection began and the caret follows the mouse, so either may come
// first in the text.
std::pair<TranscriptView::Position, TranscriptView::Position> TranscriptView::_ordered_selection() const
{
    return anchor_ < caret_ ? std::pair{anchor_, caret_} : std::pair{caret_, anchor_};
}

QString TranscriptView::selected_text() const
{
    if (!has_selection())
        return QString();
    const auto [from, to] = _ordered_selection();
    if (from.line == to.line)
        return line(from.line).mid(from.column, to.column - from.column);
    QString text = line(from.line).mid(from.column);
    for (qsizetype i = from.line + 1; i < to.line; ++i)
        text += QLatin1Char('\n') + line(i);
    text += QLatin1Char('\n') + line(to.line).left(to.column);
    return text;
}

void TranscriptView::select_all()
{
    anchor_ = Position{};
    // The caret goes behind the last character of the last line, since columns are positions
    // between characters.
    caret_ = Position{line_count() - 1, lines_.back().size()};
    viewport()->update();
    _offer_selection();
}

void TranscriptView::copy() const
{
    // Without a selection the clipboard keeps what it holds.
    if (has_selection())
        QGuiApplication::clipboard()->setText(selected_text());
}

// Hands the selection to the separate selection clipboard on platforms that have one, such as X11;
// elsewhere it does nothing.
void TranscriptView::_offer_selection() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (has_selection() && clipboard->supportsSelection())
        clipboard->setText(selected_text(), QClipboard::Selection);
}

int TranscriptView::_line_height() const
{
    // At least 1, because other methods divide by it.
    return std::max(1, fontMetrics().lineSpacing());
}

// Whole lines that fit below the top margin, at least 1: a height of 100 with lines of 16 gives
// (100 - 4) / 16 = 6.
int TranscriptView::_visible_lines() const
{
    return std::max(1, (viewport()->height() - MARGIN) / _line_height());
}

qsizetype TranscriptView::first_visible_line() const
{
    return verticalScrollBar()->value();
}

bool TranscriptView::at_bottom() const
{
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void TranscriptView::scroll_to_bottom()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TranscriptView::_update_bars()
{
    const int visible = _visible_lines();
    QScrollBar* vertical = verticalScrollBar();
    vertical->setPageStep(visible);
    // The top value puts the last full page in view: 100 lines with 6 visible give a range of 0 to
    // 94. The bar holds an int, hence the cap at INT_MAX.
    vertical->setRange(0, int(std::min<qsizetype>(INT_MAX, std::max<qsizetype>(0, line_count() - visible))));
    const int advance = std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('M')));
    const qsizetype width = widest_columns_ * advance + 2 * MARGIN;
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setSingleStep(advance * 2);
    horizontal->setPageStep(viewport()->width());
    horizontal->setRange(0, int(std::min<qsizetype>(INT_MAX, std::max<qsizetype>(0, width - viewport()->width()))));
}

TranscriptView::Position TranscriptView::position_at(const QPoint& point) const
{
    // Undoes the placing done in paintEvent: the margin comes off, and the row counts from the
    // first visible line.
    const qsizetype row = first_visible_line() + std::max(0, point.y() - MARGIN) / _line_height();
    Position position;
    position.line = std::clamp<qsizetype>(row, 0, line_count() - 1);
    // A point above the viewport means the line before the first visible one, so that an upward
    // drag keeps extending the selection.
    if (point.y() < 0 && position.line > 0 && first_visible_line() == position.line)
        position.line = std::max<qsizetype>(0, position.line - 1);
    // Uses a layout of its own and leaves the cache untouched.
    QTextLayout layout(line(position.line));
    lay_out(layout, font());
    const QTextLine text_line = layout.lineAt(0);
    const qreal x = point.x() + horizontalScrollBar()->value() - MARGIN;
    position.column = text_line.isValid() ? text_line.xToCursor(x) : 0;
    // Keeps the column within the line, so a click beyond its end lands behind the last character.
    position.column = std::clamp<qsizetype>(position.column, 0, line(position.line).size());
    return position;
}

// Lays the line out on first use and caches it. The reference holds until the entry is erased, so
// callers must not keep it past a change to the text, a font change or the next paint.
const QTextLayout& TranscriptView::_layout_of(qsizetype index) const
{
    auto it = layouts_.find(index);
    if (it == layouts_.end()) {
        auto layout = std::make_unique<QTextLayout>(line(index));
        lay_out(*layout, font());
        it = layouts_.emplace(index, std::move(layout)).first;
    }
    return *it->second;
}

void TranscriptView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Text));
    const int height = _line_height();
    // Only the rows touched by the exposed rectangle are drawn, so the cost does not grow with the
    // length of the text.
    const qsizetype first = first_visible_line() + std::max(0, event->rect().top() - MARGIN) / height;
    const qsizetype last = std::min(line_count() - 1, first_visible_line() + (event->rect().bottom() - MARGIN) / height);
    const auto [from, to] = _ordered_selection();
    const bool selection = has_selection();
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    const qreal x = MARGIN - horizontalScrollBar()->value();
    // Only the lines about the view are kept laid out.
    const qsizetype keep_from = first_visible_line() - _visible_lines();
    const qsizetype keep_to = first_visible_line() + 2 * _visible_lines();
    for (auto it = layouts_.begin(); it != layouts_.end();)
        it = it->first < keep_from || it->first > keep_to ? layouts_.erase(it) : std::next(it);
    for (qsizetype i = first; i <= last; ++i) {
        const qreal y = MARGIN + qreal(i - first_visible_line()) * height;
        const QTextLayout& layout = _layout_of(i);
        QList<QTextLayout::FormatRange> ranges;
        if (selection && i >= from.line && i <= to.line) {
            // The first selected line starts at its own column and the last ends at its own; lines
            // between are covered from 0 to their full length.
            const qsizetype begin = i == from.line ? from.column : 0;
            const qsizetype end = i == to.line ? to.column : line(i).size();
            if (end > begin)
                ranges << QTextLayout::FormatRange{int(begin), int(end - begin), selected};
            // A selected line break shows as a sliver after the line's text.
            if (i < to.line) {
                // This also makes empty lines inside a selection visible, as they have no
                // characters to highlight.
                const qreal after = layout.lineAt(0).cursorToX(int(line(i).size()));
                painter.fillRect(QRectF(x + after, y, fontMetrics().horizontalAdvance(QLatin1Char(' ')) / 2.0, height),
                                 palette().brush(QPalette::Highlight));
            }
        }
        layout.draw(&painter, QPointF(x, y), ranges);
    }
}

void TranscriptView::resizeEvent(QResizeEvent* event)
{
    // Read before the ranges change: a lower window raises the maximum, and a view that was at the
    // end would no longer count as such.
    const bool bottom = at_bottom();
    QAbstractScrollArea::resizeEvent(event);
    _update_bars();
    if (bottom)
        scroll_to_bottom();
}

void TranscriptView::set_bar_palette(const QPalette& palette)
{
    const bool first = !bar_palette_;
    // Stored first, since the filter would otherwise answer the setPalette below by putting the
    // former palette back.
    bar_palette_ = palette;
    for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()}) {
        if (first)
            bar->installEventFilter(this);
        bar->setPalette(palette);
    }
}

bool TranscriptView::eventFilter(QObject* watched, QEvent* event)
{
    // Inactive until a palette was given. As the bar is compared before it is set, the
    // PaletteChange raised by setPalette does not loop.
    if (bar_palette_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)) {
        auto* bar = static_cast<QWidget*>(watched);
        if (!bar->testAttribute(Qt::WA_SetPalette) || bar->palette() != *bar_palette_)
            bar->setPalette(*bar_palette_);
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void TranscriptView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // The cached layouts were measured with the old font; the bar ranges depend on its line
        // height and character width as well.
        _forget_layouts();
        _update_bars();
    }
}

void TranscriptView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const Position at = position_at(event->position().toPoint());
    // With Shift the old anchor stays and the selection extends to the click; otherwise anchor and
    // caret meet and the selection is empty.
    if (!(event->modifiers() & Qt::ShiftModifier))
        anchor_ = at;
    caret_ = at;
    selecting_ = true;
    viewport()->update();
}

void TranscriptView::mouseMoveEvent(QMouseEvent* event)
{
    if (!selecting_)
        return;
    const QPoint point = event->position().toPoint();
    // Dragging past an edge scrolls that way.
    if (point.y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (point.y() > viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // Found after the scroll step, because the position depends on the bar's value.
    caret_ = position_at(point);
    viewport()->update();
}

void TranscriptView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && selecting_) {
        selecting_ = false;
        // Offered once the drag ends, not on every move, so a long selection is not copied again
        // and again.
        _offer_selection();
    }
}

void TranscriptView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Position at = position_at(event->position().toPoint());
    const QString& text = line(at.line);
    // Grows both ways from the clicked column; with no word character on either side the selection
    // stays empty.
    qsizetype begin = at.column;
    qsizetype end = at.column;
    while (begin > 0 && word_character(text[begin - 1]))
        --begin;
    while (end < text.size() && word_character(text[end]))
        ++end;
    anchor_ = Position{at.line, begin};
    caret_ = Position{at.line, end};
    // The release that follows then does nothing, so the selection is offered right here.
    selecting_ = false;
    viewport()->update();
    _offer_selection();
}

void TranscriptView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        select_all();
        return;
    }
    if (event->matches(QKeySequence::MoveToStartOfDocument)) {
        verticalScrollBar()->setValue(0);
        return;
    }
    if (event->matches(QKeySequence::MoveToEndOfDocument)) {
        scroll_to_bottom();
        return;
    }
    // The other keys, such as arrows and paging, go to the scroll area.
    QAbstractScrollArea::keyPressEvent(event);
}

void TranscriptView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    // A menu is a window of its own and keeps the light palette unless dressed itself.
    theme::styled(&menu, [] { return panel::menu_style(); });
    QAction* copy_action = menu.addAction(tr("&Copy"), this, &TranscriptView::copy);
    // The menu lives only while it is open; the keys themselves are handled in keyPressEvent.
    copy_action->setShortcut(QKeySequence::Copy);
    copy_action->setEnabled(has_selection());
    menu.addSeparator();
    QAction* all_action = menu.addAction(tr("Select All"), this, &TranscriptView::select_all);
    all_action->setShortcut(QKeySequence::SelectAll);
    all_action->setEnabled(!is_empty());
    panel::give_mnemonics(&menu);
    menu.exec(event->globalPos());
}

// Holds back a closing line feed so that no empty last line shows. "a\n" shows "a" and sets the
// flag; a following "b\n" then goes in as "\nb". The caller must keep the flag between calls for
// the same view.
void append_to_transcript(TranscriptView* view, QString text, bool& held_line_feed)
{
    if (text.isEmpty())
        return;
    // Read before appending, which raises the maximum; a reader who has scrolled up is left in
    // place.
    const bool at_bottom = view->at_bottom();
    if (held_line_feed)
        text.prepend(QLatin1Char('\n'));
    held_line_feed = text.endsWith(QLatin1Char('\n'));
    if (held_line_feed)
        text.chop(1);
    view->append_text(text);
    if (at_bottom)
        view->scroll_to_bottom();
}

void append_to_transcript(TranscriptView* view, QStringList pieces, bool& held_line_feed)
{
    // True for a piece whose one line feed is its last character and that has no CR. The empty
    // check matters: indexOf would give -1, equal to size() - 1.
    const auto one_line = [](const QString& piece) {
        return !piece.isEmpty() && piece.indexOf(QLatin1Char('\n')) == piece.size() - 1 && !piece.contains(QLatin1Char('\r'));
    };
    // One piece of another shape sends the whole list through the text path, which splits it;
    // otherwise the lines go in without being joined and scanned again.
    if (!std::all_of(pieces.cbegin(), pieces.cend(), one_line)) {
        append_to_transcript(view, pieces.join(QString()), held_line_feed);
        return;
    }
    if (pieces.isEmpty())
        return;
    const bool at_bottom = view->at_bottom();
    // A piece held by nobody else loses its line feed in place.
    for (QString& piece : pieces)
        piece.chop(1);
    // A held line feed means that the first piece opens a new line, the same result as prepending
    // it in the text path.
    view->append_lines(std::move(pieces), held_line_feed);
    // Each piece ended in a line feed, and the last one's is now owed.
    held_line_feed = true;
    if (at_bottom)
        view->scroll_to_bottom();
}

void keep_bar_palette(QScrollBar* bar, const QPalette& palette)
{
    clipped_bars::draw_clipped(bar);
    auto* keeper = bar->findChild<BarPaletteKeeper*>(QString(), Qt::FindDirectChildrenOnly);
    if (!keeper)
        keeper = new BarPaletteKeeper(bar, palette);
    // A new keeper's constructor only stores the palette and starts watching, so this call is what
    // puts it on the bar.
    keeper->set_palette(palette);
}

void dress_transcript(TranscriptView* view)
{
    QFont font = panel::fixed_font();
    // Takes the fixed font's family but keeps the size the view already had.
    font.setPointSizeF(view->font().pointSizeF());
    view->setFont(font);
    view->setFrameShape(QFrame::NoFrame);
    const auto dress = [view] {
        QPalette p = theme::view_palette(view->palette());
        const QColor background = theme::color(QStringLiteral("panel.card")).qcolor();
        const QColor text = theme::color(QStringLiteral("panel.text")).qcolor();
        // All three groups get the same colours, so the text does not change when the window loses
        // focus or is disabled.
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            p.setColor(g, QPalette::Base, background);
            p.setColor(g, QPalette::Text, text);
        }
        view->setPalette(p);
        view->viewport()->setPalette(p);
        view->set_bar_palette(p);
    };
    // Applied once now; the same function is then registered for theme changes, reading the
    // theme's colours anew each time it runs.
    dress();
    theme::on_change(view, dress);
}

} // namespace edit_orvel::ui::run
