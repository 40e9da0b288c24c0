// The control-file highlighter: looks up formats for the spans of the colouring's span engine.
#include "ui/qcf_highlighter.h"

#include "ui/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QSignalBlocker>
#include <QTextDocument>
#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace edit_orvel::ui {

namespace cfg = core::highlight_config;
namespace hl = core::highlighting;

namespace {

// The time one slice of a whole re-colouring may take on the interface thread.
constexpr qint64 SLICE_NS = 8'000'000;
// The lines a slice colours whatever the clock says, so that a small file is always done in
// the first slice, also when the thread is kept waiting on a busy machine.
constexpr int SLICE_MIN_LINES = 200;
// After an edit, a refresh looks at the lines it touched and at the lines whose state or
// inputs the analysis changed; beyond this many it walks every line, which costs no more.
constexpr int LOOKED_AT_LIMIT = 8000;
// A line that has not been changed since the last refresh.
constexpr int UNCHANGED = std::numeric_limits<int>::max();
// A change that spans this many lines or more, leaving their number as it was, is not
// coloured line by line while lines are coloured as shown.
constexpr int MANY_LINES_CHANGED = 64;

// The inputs a line was coloured from. Lines with the default inputs (no codes, not painted
// whole: most lines of a file) carry no record at all.
class LineColouring : public QTextBlockUserData {
public:
    explicit LineColouring(const hl::LineInputs& used, bool waiting_line = false) : inputs(used), waiting(waiting_line) {}
    hl::LineInputs inputs;
    // A very long line not coloured yet: it is coloured as it is about to be shown.
    bool waiting = false;
};

bool waits(const QTextBlock& block)
{
    const auto* used = static_cast<const LineColouring*>(block.userData());
    return used && used->waiting;
}

hl::LineInputs inputs_used(const QTextBlock& block)
{
    const auto* used = static_cast<const LineColouring*>(block.userData());
    return used ? used->inputs : hl::LineInputs{};
}

cfg::Style code_style(const core::codes::CodeMap& map, QStringView token)
{
    const QString state = map.classify(token);
    if (state == core::codes::LINKED)
        return cfg::Style::CodeLinked;
    if (state == core::codes::FREE)
        return cfg::Style::CodeFree;
    return cfg::Style::CodeFixed;
}

} // namespace

QcfHighlighter::QcfHighlighter(QTextDocument* document) : QSyntaxHighlighter(document)
{
    build_formats();
    slice_timer_.setInterval(0);
    connect(&slice_timer_, &QTimer::timeout, this, &QcfHighlighter::colour_slice);
    if (!document)
        return;
    // The toolkit colours every line a change spans, and a change made in one edit block
    // (Replace All, or its undo) spans every line from its first edit to its last: on a large
    // file, tens of thousands of lines coloured at once where a few hundred were shown. The
    // document's changes come here first and reach the toolkit's colouring only when they
    // are not such a change; should its link not be found, the toolkit keeps hearing them all.
    const int slot = metaObject()->indexOfSlot("_q_reformatBlocks(int,int,int)");
    if (slot >= 0 && disconnect(document, SIGNAL(contentsChange(int,int,int)), this, SLOT(_q_reformatBlocks(int,int,int))))
        reformat_ = metaObject()->method(slot);
    blocks_ = document->blockCount();
    connect(document, &QTextDocument::contentsChange, this, [this](int from, int removed, int added) {
        QTextDocument* doc = this->document();
        if (!doc)
            return;
        const QTextBlock first = doc->findBlock(from);
        const QTextBlock last = doc->findBlock(from + added);
        const int blocks_before = std::exchange(blocks_, doc->blockCount());
        // An edit's lines, as the text reads after it, are no longer what the last refresh
        // left; those above and below it are the same lines.
        if (since_refresh_known_) {
            note_changed_line(first.isValid() ? first.blockNumber() : 0);
            note_changed_line(last.isValid() ? last.blockNumber() : doc->blockCount() - 1);
        }
        if (!reformat_.isValid() || unheard_)
            return;
        if (lazy_ && active_ && !suspended_ && blocks_before == blocks_ && first.isValid() && last.isValid()
            && last.blockNumber() - first.blockNumber() >= MANY_LINES_CHANGED) {
            take_many_changed_lines(first, last);
            return;
        }
        reformat_.invoke(this, Qt::DirectConnection, Q_ARG(int, from), Q_ARG(int, removed), Q_ARG(int, added));
    });
}

void QcfHighlighter::take_many_changed_lines(QTextBlock first, const QTextBlock& last)
{
    // Most lines of a large file are not coloured and keep the block state they carry until
    // the re-analysis the change brings hands each line its own. The coloured ones go back to
    // being uncoloured: those in view are coloured again as they are painted, the others
    // when they are shown.
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        if (b.userData()) {
            b.layout()->clearFormats();
            b.setUserData(nullptr);
        }
        if (b == last)
            break;
    }
}

void QcfHighlighter::note_changed_line(int line)
{
    if (!since_refresh_known_ || !document())
        return;
    same_head_ = std::min(same_head_, std::max(0, line));
    same_tail_ = std::min(same_tail_, std::max(0, document()->blockCount() - 1 - line));
}

void QcfHighlighter::recolour_everything()
{
    forget_last_refresh();
    if (!document())
        return;
    frontier_ = document()->begin();
    frontier_line_ = 0;
    // The first slice at once: a small file is done before anyone looks, a large one shows
    // its top coloured.
    colour_slice();
}

void QcfHighlighter::colour_slice()
{
    QElapsedTimer clock;
    clock.start();
    // Where the lines coloured without layout begin and end in the document.
    int unshown_from = -1;
    int unshown_to = -1;
    int coloured = 0;
    while (frontier_.isValid() && (coloured++ < SLICE_MIN_LINES || clock.nsecsElapsed() < SLICE_NS)) {
        QTextBlock block = frontier_;
        const int line = frontier_line_;
        frontier_ = block.next();
        ++frontier_line_;
        // A line laid out for display is coloured through the toolkit, which lays it out
        // again and repaints it; the others (most of a large file) only take their formats.
        if (!active_ || suspended_ || block.layout()->lineCount() > 0) {
            rehighlightBlock(block);
            continue;
        }
        colour_unshown(block, line);
        if (unshown_from < 0)
            unshown_from = block.position();
        unshown_to = block.position() + block.length();
    }
    // New formats mark their lines as changed in the document, and the toolkit would report
    // them all, and colour and lay them all out again, with the user's next edit. Told now,
    // the layout only forgets them. None of them is on screen (a line shown was laid out
    // and coloured through the toolkit, which repainted it), so nothing is repainted.
    if (unshown_from >= 0 && document()) {
        const QSignalBlocker quiet(document()->documentLayout());
        document()->markContentsDirty(unshown_from, unshown_to - unshown_from);
    }
    if (frontier_.isValid())
        slice_timer_.start();
    else
        slice_timer_.stop();
}

void QcfHighlighter::build_formats()
{
    const QHash<QString, QString>& colours = cfg::colors(theme::scheme());
    for (const cfg::StyleColors& s : cfg::STYLE_COLORS()) {
        QTextCharFormat f;
        f.setForeground(QColor(QLatin1Char('#') + colours.value(s.foreground)));
        if (s.background)
            f.setBackground(QColor(QLatin1Char('#') + colours.value(*s.background)));
        if (s.bold)
            f.setFontWeight(QFont::Bold);
        if (s.italic)
            f.setFontItalic(true);
        formats_[size_t(s.style)] = f;
    }
    for (size_t i = 0; i < formats_.size(); ++i) {
        same_format_[i] = int(i);
        for (size_t j = 0; j < i; ++j)
            if (formats_[j] == formats_[i]) {
                same_format_[i] = int(j);
                break;
            }
    }
}

void QcfHighlighter::begin_replacement()
{
    frontier_ = QTextBlock();
    slice_timer_.stop();
    forget_last_refresh();
    // The document's changes are not handed to the toolkit's colouring for the replacement;
    // without that link, every line goes by uncoloured instead.
    unheard_ = reformat_.isValid();
    if (!unheard_)
        suspended_ = true;
}

void QcfHighlighter::end_replacement()
{
    if (!unheard_)
        suspended_ = false;
    unheard_ = false;
    uncoloured_ = true;
}

void QcfHighlighter::refresh(const QcfAnalysis& analysis)
{
    code_map_ = analysis.code_map;
    whole_lines_ = analysis.keyword_lines;
    // Shared, not copied.
    const hl::LineInputTable inputs_before = std::exchange(line_inputs_, analysis.line_inputs);
    const bool was_lazy = lazy_;
    lazy_ = active_ && document() && !analysis.block_states.isEmpty() &&
            analysis.block_states.size() == document()->blockCount();
    if (!active_ || !document())
        return;
    if (lazy_) {
        refresh_shown_lines(analysis.block_states, inputs_before);
        return;
    }
    forget_last_refresh();
    if (uncoloured_ || was_lazy) {
        uncoloured_ = false;
        recolour_everything();
        return;
    }
    // Every line records what it was coloured from: typed lines and lines reached by a
    // block state that changed above them used the analysis held then, at their index then;
    // lines that kept their text may still have gained or lost codes or shared numbers.
    // One comparison per line finds both. Lines below a whole re-colouring still under way
    // are reached by it, with this analysis.
    const int reached = frontier_.isValid() ? frontier_.blockNumber() : std::numeric_limits<int>::max();
    QList<QTextBlock> stale;
    int line = 0;
    for (QTextBlock b = document()->begin(); b.isValid() && line < reached; b = b.next(), ++line) {
        const hl::LineInputs now = line < line_inputs_.size() ? line_inputs_[line] : hl::LineInputs{};
        if (inputs_used(b) == now)
            continue;
        stale.append(b);
        if (stale.size() > RECOLOUR_LINE_LIMIT) {
            recolour_everything();
            return;
        }
    }
    for (const QTextBlock& b : stale)
        colour_again(b);
}

void QcfHighlighter::colour_again(const QTextBlock& block)
{
    // A line waiting to be shown takes the analysis in force when it is.
    if (waits(block))
        return;
    // The toolkit sets a line's formats again, and lays the line out again, whatever they
    // are: on a long line that is a layout's worth of shaping for colours that may well be
    // the ones it shows (new inputs often colour it as before). Those only take their record.
    if (block.length() > LONG_LINE_CHARS && active_ && !suspended_ && document()) {
        const LineColours colours = colour_line(block.text(), block.blockNumber(), std::max(0, block.previous().userState()));
        if (colours.next_state == block.userState()) {
            // Its new colours, when it has them, go on as they came out instead of through
            // the toolkit, which would colour the line again first.
            QTextBlock line = block;
            line.setUserData(!lazy_ && colours.used == hl::LineInputs{} ? nullptr : new LineColouring(colours.used));
            if (colours.ranges != block.layout()->formats()) {
                line.layout()->setFormats(colours.ranges);
                document()->markContentsDirty(line.position(), line.length());
            }
            return;
        }
    }
    rehighlightBlock(block);
}

void QcfHighlighter::refresh_shown_lines(const QList<int>& states, const hl::LineInputTable& inputs_before)
{
    // No whole re-colouring runs: every line takes its block state from the analysis, and
    // a line coloured before is coloured again when its inputs or the state it starts from
    // changed. With the states already right, colouring it again goes no further.
    frontier_ = QTextBlock();
    slice_timer_.stop();
    uncoloured_ = false;
    QList<QTextBlock> stale;
    if (!find_stale_since_last(states, inputs_before, stale)) {
        stale.clear();
        find_stale_walking_all(states, stale);
    }
    // What the next refresh starts from. The colouring below already counts as a change.
    since_refresh_known_ = true;
    refreshed_states_ = states;
    same_head_ = UNCHANGED;
    same_tail_ = UNCHANGED;
    if (stale.size() <= RECOLOUR_LINE_LIMIT) {
        for (const QTextBlock& b : stale)
            colour_again(b);
        return;
    }
    // More lines than are coloured again one by one: they go back to being uncoloured, and
    // those on screen are coloured again as they are repainted.
    for (QTextBlock b : stale) {
        b.layout()->clearFormats();
        b.setUserData(nullptr);
    }
    const int from = stale.first().position();
    document()->markContentsDirty(from, stale.last().position() + stale.last().length() - from);
}

bool QcfHighlighter::take_state(QTextBlock& block, int line, int state, bool entry_changed, QList<QTextBlock>& stale) const
{
    const bool changed = block.userState() != state;
    if (changed)
        block.setUserState(state);
    if (block.userData() && (changed || entry_changed || inputs_used(block) != line_inputs_.value(line)))
        stale.append(block);
    return changed;
}

void QcfHighlighter::find_stale_walking_all(const QList<int>& states, QList<QTextBlock>& stale)
{
    bool entry_changed = false;
    int line = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next(), ++line)
        entry_changed = take_state(b, line, states[line], entry_changed, stale);
}

bool QcfHighlighter::find_stale_since_last(const QList<int>& states, const hl::LineInputTable& inputs_before,
                                           QList<QTextBlock>& stale)
{
    // Walking a large document line by line takes milliseconds; its states and inputs as
    // lists take a fraction of that. A line the last refresh left and nothing touched since
    // has that refresh's state and, if coloured, its inputs: it is looked at only where the
    // analysis changed them. The lines touched are all looked at.
    QTextDocument* doc = document();
    if (!since_refresh_known_ || !doc)
        return false;
    const int count = int(states.size());
    const int before = int(refreshed_states_.size());
    if (count != doc->blockCount())
        return false;
    const int head = std::min({same_head_, count, before});
    const int tail = std::min({same_tail_, count - head, before - head});
    const int shift = count - before;
    if (count - tail - head > LOOKED_AT_LIMIT)
        return false;
    std::vector<int> lines;
    // Read without a copy of its own: the analysis before still shares them.
    const QList<int>& states_before = refreshed_states_;
    const auto differs = [&](int line, int line_before) {
        return states_before.at(line_before) != states.at(line) || inputs_before.value(line_before) != line_inputs_.value(line);
    };
    for (int line = 0; line < count; ++line) {
        const bool touched = line >= head && line < count - tail;
        if (touched || differs(line, line < head ? line : line - shift)) {
            lines.push_back(line);
            if (int(lines.size()) > LOOKED_AT_LIMIT)
                return false;
        }
    }

    // The lines in order, each followed by the next whenever its state changed: a coloured
    // line coloured from a state that changed is coloured again.
    QTextBlock block;
    int at = -1;
    bool changed_above = false;
    size_t next = 0;
    while (true) {
        int line;
        if (changed_above && at + 1 < count)
            line = at + 1;
        else if (next < lines.size())
            line = lines[next];
        else
            break;
        while (next < lines.size() && lines[next] <= line)
            ++next;
        // Near lines are reached by stepping, far ones by looking up.
        if (block.isValid() && line > at && line - at <= 64) {
            while (at < line && block.isValid()) {
                block = block.next();
                ++at;
            }
        } else {
            block = doc->findBlockByNumber(line);
            at = line;
        }
        if (!block.isValid())
            return false;
        changed_above = take_state(block, line, states[line], changed_above, stale);
    }
    return true;
}

void QcfHighlighter::colour_shown(QTextBlock first, const QTextBlock& last)
{
    if (!lazy_ || !active_ || suspended_ || !document() || !first.isValid())
        return;
    int from = -1;
    int to = -1;
    QList<QTextBlock> unsettled;
    int line = first.blockNumber();
    const int last_line = last.isValid() ? last.blockNumber() : std::numeric_limits<int>::max();
    for (QTextBlock block = first; block.isValid() && line <= last_line; block = block.next(), ++line) {
        if (block.userData())
            continue;
        const int state = block.userState();
        const LineColours colours = colour_line(block.text(), line, std::max(0, block.previous().userState()));
        QTextLayout* layout = block.layout();
        if (!colours.ranges.isEmpty() || !layout->formats().isEmpty())
            layout->setFormats(colours.ranges);
        block.setUserData(new LineColouring(colours.used));
        // The states came from the analysis and were carried through every edit since; a
        // line that disagrees is coloured again through the toolkit, which carries it on.
        if (colours.next_state != state)
            unsettled.append(block);
        if (from < 0)
            from = block.position();
        to = block.position() + block.length();
        // After an edit the line may have stood elsewhere in the analysis it was coloured
        // from: the next refresh looks at it again.
        if (same_head_ != UNCHANGED)
            note_changed_line(line);
    }
    // As in a slice: the layout forgets the lines (they are laid out again with their
    // formats as they are painted) and the next edit reports only itself.
    if (from >= 0) {
        const QSignalBlocker quiet(document()->documentLayout());
        document()->markContentsDirty(from, to - from);
    }
    for (const QTextBlock& b : unsettled)
        rehighlightBlock(b);
}

void QcfHighlighter::colour_waiting(const QTextBlock& line)
{
    if (!waits(line) || !active_ || suspended_ || !document())
        return;
    QTextBlock block = line;
    const int state = block.userState();
    const int number = block.blockNumber();
    const LineColours colours = colour_line(block.text(), number, std::max(0, block.previous().userState()));
    if (!colours.ranges.isEmpty())
        block.layout()->setFormats(colours.ranges);
    block.setUserData(!lazy_ && colours.used == hl::LineInputs{} ? nullptr : new LineColouring(colours.used));
    {
        // As in a slice: the new formats are told now, so that the next edit reports only
        // itself; the line is laid out with them as it is shown.
        const QSignalBlocker quiet(document()->documentLayout());
        document()->markContentsDirty(block.position(), block.length());
    }
    if (colours.next_state != state)
        rehighlightBlock(block);
}

void QcfHighlighter::retheme()
{
    build_formats();
    if (lazy_ && active_ && document()) {
        // Only the lines coloured so far carry formats; they take the new ones.
        QList<QTextBlock> coloured;
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
            if (b.userData())
                coloured.append(b);
        for (const QTextBlock& b : coloured)
            rehighlightBlock(b);
        return;
    }
    recolour_everything();
}

void QcfHighlighter::set_active(bool active)
{
    if (active_ == active)
        return;
    active_ = active;
    if (!active)
        lazy_ = false;
    recolour_everything();
}

void QcfHighlighter::highlightBlock(const QString& text)
{
    // Lines of a file that is not a control file carry no block state, so nothing that
    // reads the state (completion in command blocks) treats them as inside a block.
    if (!active_) {
        forget_last_refresh();
        setCurrentBlockState(0);
        setCurrentBlockUserData(nullptr);
        return;
    }
    if (suspended_) {
        // State 0 for now, so that colouring a line later stops at the next line unless
        // its block state really changes.
        uncoloured_ = true;
        forget_last_refresh();
        setCurrentBlockState(0);
        return;
    }
    const int line = currentBlock().blockNumber();
    note_changed_line(line);
    if (lazy_ && !currentBlockUserData()) {
        // A line not coloured yet only hands its state on; it is coloured when shown.
        const bool whole = whole_lines_.contains(line);
        setCurrentBlockState(hl::spans_for_line(text, std::max(0, previousBlockState()), {}, whole).next_state);
        return;
    }
    const LineColours colours = colour_line(text, line, std::max(0, previousBlockState()));
    setCurrentBlockState(colours.next_state);
    for (const QTextLayout::FormatRange& r : colours.ranges)
        setFormat(r.start, r.length, r.format);
    // While lines are coloured as shown, every coloured line carries its record: it says
    // the line is coloured.
    setCurrentBlockUserData(!lazy_ && colours.used == hl::LineInputs{} ? nullptr : new LineColouring(colours.used));
}

QcfHighlighter::LineColours QcfHighlighter::colour_line(const QString& text, int line, int state) const
{
    LineColours out;
    const bool whole = whole_lines_.contains(line);
    const bool has_codes = code_map_.has_codes(line);
    const hl::LineSpans result =
        hl::spans_for_line(text, state, has_codes ? code_map_.code_positions(line) : QSet<int>(), whole);
    out.next_state = result.next_state;

    // Later spans win over earlier ones character by character, and neighbouring characters
    // of equal format make one range: the ranges read as the toolkit would store them.
    const qsizetype n = text.size();
    std::vector<qint8> style_at(size_t(n), qint8(-1));
    for (const hl::Span& span : result.spans) {
        const cfg::Style style =
            span.style == cfg::CODE ? code_style(code_map_, QStringView(text).mid(span.start, span.length)) : span.style;
        const qsizetype from = std::max<qsizetype>(0, span.start);
        const qsizetype to = std::min(n, span.start + span.length);
        for (qsizetype i = from; i < to; ++i)
            style_at[size_t(i)] = qint8(same_format_[size_t(style)]);
    }
    if (n > MERGED_GAPS_FROM) {
        // On a long line, the blanks between two tokens of one style that paints no
        // background take that style: they look the same, and a line of a hundred thousand
        // codes is laid out and painted as a few runs instead of one run per token.
        qsizetype k = 0;
        while (k < n) {
            if (style_at[size_t(k)] >= 0) {
                ++k;
                continue;
            }
            const qsizetype gap = k;
            while (k < n && style_at[size_t(k)] < 0 && (text[k] == QLatin1Char(' ') || text[k] == QLatin1Char('\t')))
                ++k;
            if (k < n && style_at[size_t(k)] < 0) {
                while (k < n && style_at[size_t(k)] < 0)
                    ++k;
                continue;
            }
            const qint8 before = gap > 0 ? style_at[size_t(gap - 1)] : qint8(-1);
            if (before >= 0 && k < n && style_at[size_t(k)] == before
                && !formats_[size_t(before)].hasProperty(QTextFormat::BackgroundBrush))
                std::fill(style_at.begin() + gap, style_at.begin() + k, before);
        }
    }
    qsizetype i = 0;
    while (i < n) {
        if (style_at[size_t(i)] < 0) {
            ++i;
            continue;
        }
        const qint8 style = style_at[size_t(i)];
        const qsizetype start = i;
        while (i < n && style_at[size_t(i)] == style)
            ++i;
        QTextLayout::FormatRange r;
        r.start = int(start);
        r.length = int(i - start);
        r.format = formats_[size_t(style)];
        out.ranges.append(r);
    }
    out.used = hl::line_inputs(text, line, code_map_, whole);
    return out;
}

void QcfHighlighter::colour_unshown(QTextBlock& block, int line)
{
    if (block.length() > COLOUR_WHEN_SHOWN_CHARS) {
        // Its state now, its colours when it is shown.
        const int state = std::max(0, block.previous().userState());
        block.setUserState(hl::next_state(block.text(), state, whole_lines_.contains(line)));
        if (!block.layout()->formats().isEmpty())
            block.layout()->clearFormats();
        block.setUserData(new LineColouring(hl::LineInputs{}, true));
        return;
    }
    const LineColours colours = colour_line(block.text(), line, std::max(0, block.previous().userState()));
    block.setUserState(colours.next_state);
    QTextLayout* layout = block.layout();
    if (!colours.ranges.isEmpty() || !layout->formats().isEmpty())
        layout->setFormats(colours.ranges);
    block.setUserData(colours.used == hl::LineInputs{} ? nullptr : new LineColouring(colours.used));
}

} // namespace edit_orvel::ui
