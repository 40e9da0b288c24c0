// The control-file highlighter: looks up formats for the spans of the colouring's span engine.
#include "ui/qcf_highlighter.h"

#include "core/highlight_config.h"
#include "core/highlighting.h"
#include "ui/theme.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <limits>
#include <QTextDocument>

namespace edit_orvel::ui {

namespace cfg = core::highlight_config;
namespace hl = core::highlighting;

namespace {

// Above this many lines coloured since the last analysis, every line is checked instead.
constexpr int WHOLE_DOCUMENT_THRESHOLD = 20000;
// The time one slice of a whole re-colouring may take on the interface thread.
constexpr qint64 SLICE_NS = 8'000'000;

// What one line was coloured from: its code positions, whether it was a whole keyword line,
// and for each of its codes the parameter number and whether that number was shared. A
// re-analysis re-colours exactly the lines for which the fresh analysis says otherwise, so
// lines that only moved keep their colours and a large file is not re-coloured whole.
class LineColouring : public QTextBlockUserData {
public:
    QSet<int> positions;
    bool whole_line = false;
    QList<std::pair<int, bool>> linked; // parameter number, shared when coloured
};

bool shared(const core::codes::CodeMap& map, int number)
{
    return map.parameter_count(number) >= 2;
}

// Whether a line coloured from `data` would be coloured the same from the new analysis.
bool still_right(const QTextBlockUserData* data, int line, bool whole, const core::codes::CodeMap& map)
{
    const auto* used = static_cast<const LineColouring*>(data);
    if (!used)
        return !whole && !map.has_codes(line);
    if (used->whole_line != whole)
        return false;
    if (used->positions != map.code_positions(line))
        return false;
    for (const auto& [number, was_shared] : used->linked)
        if (shared(map, number) != was_shared)
            return false;
    return true;
}

} // namespace

QcfHighlighter::QcfHighlighter(QTextDocument* document) : QSyntaxHighlighter(document)
{
    build_formats();
    slice_timer_.setInterval(0);
    connect(&slice_timer_, &QTimer::timeout, this, &QcfHighlighter::colour_slice);
}

void QcfHighlighter::recolour_everything()
{
    recoloured_.clear();
    too_many_recoloured_ = false;
    if (!document())
        return;
    frontier_ = document()->begin();
    // The first slice at once: a small file is done before anyone looks, a large one shows
    // its top coloured.
    colour_slice();
}

void QcfHighlighter::colour_slice()
{
    QElapsedTimer clock;
    clock.start();
    slicing_ = true;
    while (frontier_.isValid() && clock.nsecsElapsed() < SLICE_NS) {
        const QTextBlock block = frontier_;
        frontier_ = block.next();
        rehighlightBlock(block);
    }
    slicing_ = false;
    if (frontier_.isValid())
        slice_timer_.start();
    else
        slice_timer_.stop();
}

void QcfHighlighter::build_formats()
{
    const QHash<QString, QString>& colours = cfg::colors(theme::scheme());
    formats_.clear();
    for (const cfg::StyleColors& s : cfg::STYLE_COLORS()) {
        QTextCharFormat f;
        f.setForeground(QColor(QLatin1Char('#') + colours.value(s.foreground)));
        if (s.background)
            f.setBackground(QColor(QLatin1Char('#') + colours.value(*s.background)));
        if (s.bold)
            f.setFontWeight(QFont::Bold);
        if (s.italic)
            f.setFontItalic(true);
        formats_.insert(s.style, f);
    }
}

void QcfHighlighter::refresh(const QcfAnalysis& analysis)
{
    code_map_ = analysis.code_map;
    whole_lines_ = analysis.keyword_lines;
    const QList<QTextBlock> recoloured = std::move(recoloured_);
    recoloured_.clear();
    const bool check_every_line = too_many_recoloured_;
    too_many_recoloured_ = false;
    if (!active_ || !document())
        return;
    if (analysis.recolour_all || uncoloured_) {
        uncoloured_ = false;
        recolour_everything();
        return;
    }
    // Lines below a whole re-colouring still under way are reached by it, with this analysis.
    const int reached = frontier_.isValid() ? frontier_.blockNumber() : std::numeric_limits<int>::max();
    QTextDocument* doc = document();
    for (int line : analysis.recolour_lines) {
        if (line >= reached)
            break;
        const QTextBlock b = doc->findBlockByNumber(line);
        if (b.isValid())
            rehighlightBlock(b);
    }
    // Lines coloured since the last analysis (typed, or reached by a block state that
    // changed above them) used the analysis held then, at their index then; those the new
    // analysis colours otherwise are coloured again.
    const auto stale = [this](const QTextBlock& b) {
        const int line = b.blockNumber();
        return !still_right(b.userData(), line, whole_lines_.contains(line), code_map_);
    };
    if (check_every_line) {
        for (QTextBlock b = doc->begin(); b.isValid() && b.blockNumber() < reached; b = b.next())
            if (stale(b))
                rehighlightBlock(b);
    } else {
        for (const QTextBlock& b : recoloured)
            if (b.isValid() && b.blockNumber() < reached && stale(b))
                rehighlightBlock(b);
    }
    recoloured_.clear();
}

void QcfHighlighter::retheme()
{
    build_formats();
    recolour_everything();
}

void QcfHighlighter::set_active(bool active)
{
    if (active_ == active)
        return;
    active_ = active;
    recolour_everything();
}

void QcfHighlighter::highlightBlock(const QString& text)
{
    // Lines of a file that is not a control file carry no block state, so nothing that
    // reads the state (completion in command blocks) treats them as inside a block.
    if (!active_) {
        setCurrentBlockState(0);
        setCurrentBlockUserData(nullptr);
        return;
    }
    if (suspended_) {
        // State 0 for now, so that colouring a line later stops at the next line unless
        // its block state really changes.
        uncoloured_ = true;
        setCurrentBlockState(0);
        return;
    }
    if (!slicing_) {
        if (recoloured_.size() < WHOLE_DOCUMENT_THRESHOLD)
            recoloured_.append(currentBlock());
        else
            too_many_recoloured_ = true;
    }
    const int line = currentBlock().blockNumber();
    const int state = std::max(0, previousBlockState());
    const QSet<int> positions = code_map_.has_codes(line) ? code_map_.code_positions(line) : QSet<int>();
    const bool whole = whole_lines_.contains(line);
    const hl::LineSpans result = hl::spans_for_line(text, state, positions, whole);
    setCurrentBlockState(result.next_state);

    LineColouring* used = nullptr;
    if (whole || !positions.isEmpty()) {
        used = new LineColouring;
        used->positions = positions;
        used->whole_line = whole;
    }
    for (const hl::Span& span : result.spans) {
        QString style = span.style;
        if (style == cfg::CODE) {
            const QStringView token = QStringView(text).mid(span.start, span.length);
            style = QStringLiteral("code_") + code_map_.classify(token);
            if (const std::optional<int> n = core::codes::parameter_number(token); n && used)
                used->linked.append({*n, shared(code_map_, *n)});
        }
        const auto f = formats_.constFind(style);
        if (f != formats_.constEnd())
            setFormat(int(span.start), int(span.length), *f);
    }
    setCurrentBlockUserData(used);
}

} // namespace edit_orvel::ui
