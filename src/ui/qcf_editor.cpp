// The control-file editor widget.
#include "ui/qcf_editor.h"

#include "core/text.h"
#include "ui/background_pool.h"
#include "ui/editor_margins.h"
#include "ui/process_memory.h"
#include "ui/qcf_highlighter.h"
#include "ui/theme.h"
#include "ui/widgets/clipped_bars.h"
#include "ui/widgets/panel_kit.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QMenu>
#include <QDropEvent>
#include <QFileInfo>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QPointer>
#include <QScrollBar>
#include <QThreadPool>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <utility>

namespace edit_orvel::ui {

namespace {

// The highlighter re-applies the colours of the lines the editor paints in part only when
// they change.
static_assert(QcfHighlighter::LONG_LINE_CHARS == QcfEditor::LONG_LINE_CHARS);

// Document keys are made from this: a counter, unlike an object's address, never names
// a second editor after the first was freed.
std::atomic<quint64> next_serial{1};

// The toolkit's plain-text layout finds the lines a change touched by counting its removed and
// added characters together. Colouring a line reports the whole line as removed and added
// again, so to the toolkit a key typed in a coloured line, or one line coloured anew, runs on
// into the next line: it clears that line's layout too and repaints the whole view, a few
// milliseconds on every key. This layout hands it the change line by line as it stands in the
// text: an edit within one line, and the colouring of a few lines it brought, repaint those
// lines, as in an editor that colours nothing. An edit that runs past its line, adds or takes
// away lines, or shows or hides one, and a colouring of many lines, are handed on as they came.
class LineLayout : public QPlainTextDocumentLayout {
public:
    // `shown` says whether a line is in the view now.
    LineLayout(QTextDocument* document, std::function<bool(const QTextBlock&)> shown,
               std::function<void(const QTextBlock&)> before_layout)
        : QPlainTextDocumentLayout(document), shown_(std::move(shown)), before_layout_(std::move(before_layout)),
          blocks_(document->blockCount())
    {
        // The edit as the text took it: the colouring that answers the same signal adds its
        // lines to the change only after it is sent.
        connect(document, &QTextDocument::contentsChange, this,
                [this](int from, int removed, int added) { edit_ = Edit{from, removed, added}; });
    }

    // A very long line is coloured just before it is first laid out, not after, which would
    // lay it out again.
    QRectF blockBoundingRect(const QTextBlock& block) const override
    {
        if (block.isValid() && block.length() > QcfHighlighter::COLOUR_WHEN_SHOWN_CHARS && block.layout()->lineCount() == 0)
            before_layout_(block);
        return QPlainTextDocumentLayout::blockBoundingRect(block);
    }

protected:
    void documentChanged(int from, int removed, int added) override
    {
        const std::optional<Edit> edit = std::exchange(edit_, std::nullopt);
        // A key typed on a long line lays it out again at once: it keeps its glyphs from
        // that layout for the caret and the paint that follow it.
        const QTextBlock edited = document()->findBlock(edit ? edit->from : from);
        if (edited.isValid() && edited.length() > QcfEditor::LONG_LINE_CHARS)
            edited.layout()->setCacheEnabled(true);
        const int blocks = document()->blockCount();
        if (std::exchange(blocks_, blocks) != blocks || !line_by_line(edit, from, removed, added))
            QPlainTextDocumentLayout::documentChanged(from, removed, added);
        QcfEditor::keep_long_line_ready(document()->findBlock(edit ? edit->from : from));
    }

private:
    struct Edit {
        int from;
        int removed;
        int added;
    };
    // Lines coloured with an edit, or alone, that are taken one by one.
    static constexpr int FEW_LINES = 16;

    bool line_by_line(const std::optional<Edit>& edit, int from, int removed, int added)
    {
        const QTextDocument* doc = document();
        QTextBlock edited;
        if (edit) {
            // The edit within one line, by the toolkit's own measure.
            edited = doc->findBlock(edit->from);
            if (!settled(edited) || doc->findBlock(std::max(0, edit->from + edit->removed + edit->added - 1)) != edited)
                return false;
        } else if (removed != added) {
            return false; // not colouring alone
        }
        // Whatever the change holds besides the edit is colouring, of whole lines.
        const QTextBlock first = doc->findBlock(from);
        const QTextBlock last = doc->findBlock(std::max(from, from + added - 1));
        if (!first.isValid() || !last.isValid() || last.blockNumber() - first.blockNumber() >= FEW_LINES)
            return false;
        if (edited.isValid() && (edited.blockNumber() < first.blockNumber() || edited.blockNumber() > last.blockNumber()))
            return false;
        for (QTextBlock b = first;; b = b.next()) {
            if (!settled(b))
                return false;
            if (b == last)
                break;
        }
        for (QTextBlock b = first;; b = b.next()) {
            if (b.length() > QcfEditor::LONG_LINE_CHARS && b.isVisible() && shown_(b))
                lay_out_once(b);
            else if (b.length() > QcfEditor::LONG_LINE_CHARS && b.isVisible())
                b.clearLayout();
            else if (b == edited)
                QPlainTextDocumentLayout::documentChanged(edit->from, edit->removed, edit->added);
            else if (shown_(b))
                QPlainTextDocumentLayout::documentChanged(b.position(), 0, b.length());
            else
                b.clearLayout(); // laid out again, in its new colours, when it is shown
            if (b == last)
                break;
        }
        return true;
    }
    // The toolkit lays a changed line out twice: once to learn the height it had (its layout
    // was let go with the change), once anew. A long line costs a layout's worth of shaping
    // each time; one line of a plain-text view keeps its height, and is laid out once, as
    // its repaint asks for it.
    void lay_out_once(QTextBlock& line)
    {
        line.clearLayout();
        Q_EMIT updateBlock(line);
    }
    // A line shown or hidden since it was last laid out is left to the toolkit's own count.
    static bool settled(const QTextBlock& line)
    {
        return line.isValid() && (line.isVisible() ? line.lineCount() > 0 : line.lineCount() == 0);
    }

    std::function<bool(const QTextBlock&)> shown_;
    std::function<void(const QTextBlock&)> before_layout_;
    std::optional<Edit> edit_;
    int blocks_;
};

} // namespace

bool is_qcf_path(const std::optional<QString>& path)
{
    return !path || path->toLower().endsWith(QLatin1String(".qcf"));
}

std::optional<QStringList> local_file_paths(const QMimeData* mime_data)
{
    if (!mime_data || !mime_data->hasUrls())
        return std::nullopt;
    QStringList out;
    const auto urls = mime_data->urls();
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            out << url.toLocalFile();
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

TextScan scan_text(QStringView text)
{
    // The characters the toolkit makes line breaks of: the carriage return, the paragraph
    // separator and its two frame marks (U+FDD0 and U+FDD1, one test under a mask).
    const auto breaks = [](char16_t c) { return c == u'\r' || c == u'\u2029' || (c & 0xFFFE) == 0xFDD0; };
    TextScan out;
    const char16_t* const p = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    bool broken = false;
#ifdef __SSE2__
    // Eight characters at a time, whatever the build's optimisation: a large file's 3 MB
    // are read in a fraction of a millisecond.
    const __m128i feed = _mm_set1_epi16(short(u'\n'));
    const __m128i cr = _mm_set1_epi16(short(u'\r'));
    const __m128i separator = _mm_set1_epi16(short(0x2029));
    const __m128i mark = _mm_set1_epi16(short(0xFDD0));
    const __m128i mark_mask = _mm_set1_epi16(short(0xFFFE));
    __m128i seen = _mm_setzero_si128();
    while (n - i >= 8) {
        // Each lane counts at most 0x7FFF feeds before it is added up.
        const qsizetype stop = i + std::min<qsizetype>((n - i) / 8, 0x7FFF) * 8;
        __m128i feeds = _mm_setzero_si128();
        for (; i < stop; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            feeds = _mm_sub_epi16(feeds, _mm_cmpeq_epi16(v, feed));
            seen = _mm_or_si128(seen, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, separator)),
                                                   _mm_cmpeq_epi16(_mm_and_si128(v, mark_mask), mark)));
        }
        alignas(16) quint16 lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), feeds);
        for (const quint16 lane : lanes)
            out.line_feeds += lane;
    }
    broken = _mm_movemask_epi8(seen) != 0;
#endif
    for (; i < n; ++i) {
        out.line_feeds += p[i] == u'\n';
        broken = broken || breaks(p[i]);
    }
    out.reads_back_unchanged = !broken;
    return out;
}

bool is_word_char(QChar character)
{
    return character.isLetterOrNumber() || character == QLatin1Char('_');
}

QcfEditor::QcfEditor(QWidget* parent) : QPlainTextEdit(parent), serial_(next_serial.fetch_add(1))
{
    {
        auto* doc = new QTextDocument(this);
        doc->setDocumentLayout(new LineLayout(
            doc, [this](const QTextBlock& line) { return shows_line(line); },
            [this](const QTextBlock& line) {
                if (highlighter_)
                    highlighter_->colour_waiting(line);
            }));
        setDocument(doc);
        doc->documentLayout()->setPaintDevice(viewport());
    }
    apply_palette();
    QFont font = panel::fixed_font();
    font.setPointSize(default_point_size());
    // Text in a fixed pitch keeps every character in its column: no kerning or ligature moves
    // one, so Latin text is taken glyph by glyph from the font, unshaped, which lays out a long
    // line in half the time. Scripts that need shaping are shaped still.
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    setFont(font);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // A large file's bars are repainted at every scroll and every change of its length.
    clipped_bars::draw_clipped(this);
    setTabStopDistance(4 * fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    highlighter_ = new QcfHighlighter(document());
    theme::on_change(this, [this] { retheme(); });

    setup_margins();
    setup_column_selection();
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &QcfEditor::update_current_line);
    update_current_line();

    reanalyse_timer_.setSingleShot(true);
    reanalyse_timer_.setInterval(REANALYSE_DELAY_MS);
    connect(&reanalyse_timer_, &QTimer::timeout, this, &QcfEditor::start_background_analysis);
    // The toolkit's text-changed notification also reports every re-colouring, which on a
    // large file runs in slices long after the edit; only a change of the text itself makes
    // the analysis stale and schedules the next one.
    connect(document(), &QTextDocument::contentsChange, this, [this](int from, int, int added) {
        ++text_revision_;
        note_edit(from, added);
        schedule_reanalysis();
    });
    reanalyse_now(QString());
    setup_completer();
}

QcfEditor::~QcfEditor() = default;

void QcfEditor::set_path(const std::optional<QString>& path, const std::optional<QString>& absolute)
{
    path_ = path;
    if (path && !path->isEmpty())
        absolute_path_ = absolute ? QFileInfo(*absolute).absoluteFilePath() : QFileInfo(*path).absoluteFilePath();
    else
        absolute_path_.reset();
    highlighter_->set_active(is_qcf_path(path_));
}

QString QcfEditor::file_text() const
{
    // Blocks are joined by paragraph separators; everything else is the file's own.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

QStringList QcfEditor::file_lines() const
{
    return core::text::split_lines(file_text());
}

void QcfEditor::setPlainText(const QString& text)
{
    replace_text(text, nullptr);
}

void QcfEditor::setPlainText(QString&& text)
{
    replace_text(text, &text);
}

void QcfEditor::setPlainText(QString&& text, const LinesWork& work)
{
    replace_text(text, &text, work ? &work : nullptr);
}

void QcfEditor::replace_text(const QString& text, QString* taken, const LinesWork* work)
{
    // The toolkit drops every mark with the old text; folds and focus are carried over.
    // Without any, neither text needs splitting.
    const ViewLines saved = view_lines();
    const bool carries_view = !saved.folds.isEmpty() || saved.focus;
    const QStringList old_lines = carries_view ? core::text::split_lines(file_text()) : QStringList();
    // The caller wants the new text analysed now (the tree is rebuilt right after opening).
    // The document holds the text as given unless it has characters the toolkit takes for
    // line breaks other than the line feed; only then is it copied out again. A large text
    // as given is analysed on a thread of its own while the toolkit takes it in.
    const TextScan scanned = scan_text(text);
    const bool as_given = scanned.reads_back_unchanged;
    const qsizetype line_feeds = scanned.line_feeds;
    const bool large = line_feeds >= LAZY_COLOUR_LINES;
    std::future<std::shared_ptr<const QcfAnalysis>> beside;
    // The tree's nodes of a large text are read after the analysis that colours it: the
    // text is shown as soon as the toolkit has taken it in, and the tree follows.
    const bool tree_later = as_given && large && reads_tree_nodes();
    // The caller's work on the lines, when the thread did it (joined before this returns,
    // so `work` outlives it), and what it threw.
    bool worked_beside = false;
    std::exception_ptr work_failure;
    // The tree's nodes are read on a pool thread as soon as the analysis is made, while the
    // toolkit may still be taking the text in. The reading learns the revision it is for once
    // the analysis is applied; one whose analysis never is, is dropped.
    const std::shared_ptr<std::atomic<int>> tree_revision = tree_later ? std::make_shared<std::atomic<int>>(-1) : nullptr;
    const QString tree_key = tree_later ? document_key() : QString();
    const QPointer<QcfEditor> self(this);
    if (as_given && large)
        beside = std::async(std::launch::async, [text, tree_later, work, &worked_beside, &work_failure, tree_revision,
                                                 tree_key, self]() -> std::shared_ptr<const QcfAnalysis> {
            std::shared_ptr<const QcfAnalysis> analysis;
            try {
                analysis = std::make_shared<const QcfAnalysis>(tree_later ? analyse_text_without_tree(text)
                                                                          : analyse_text(text));
            } catch (const std::exception& e) {
                qWarning("re-analysis failed: %s", e.what());
                return nullptr;
            }
            if (work) {
                worked_beside = true;
                try {
                    (*work)(analysis->lines);
                } catch (...) {
                    work_failure = std::current_exception();
                }
            }
            if (tree_revision)
                read_tree_aside(analysis, tree_key, tree_revision, self);
            return analysis;
        });
    // A large control file's lines are coloured as they are shown, from the states its
    // analysis brings: the toolkit's pass over every new line is not heard at all.
    const bool replaced_unheard = large && highlighter_->is_active();
    {
        const ViewGuard guard(this);
        if (replaced_unheard)
            highlighter_->begin_replacement();
        else
            highlighter_->set_suspended(true);
        // Every change of the viewport's width lays out again every line the document holds
        // (the toolkit makes a layout for each). The new text's gutter, and the vertical
        // scroll bar a text longer than the view brings, narrow the viewport: both are put
        // up before the text comes in, while the old text (none, in a new editor) is laid out.
        incoming_lines_ = int(std::min<qsizetype>(line_feeds + 1, std::numeric_limits<int>::max()));
        update_gutter_width();
        const bool bar_comes = isVisible() && verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded
                               && !verticalScrollBar()->isVisible()
                               && qint64(incoming_lines_) * fontMetrics().lineSpacing() > viewport()->height();
        if (bar_comes)
            setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        take_in(text);
        if (bar_comes)
            setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        incoming_lines_ = -1;
        update_gutter_width();
        if (replaced_unheard)
            highlighter_->end_replacement();
        else
            highlighter_->set_suspended(false);
        restore_view_lines(saved, old_lines, carries_view ? core::text::split_lines(file_text()) : QStringList());
    }
    if (beside.valid()) {
        const std::shared_ptr<const QcfAnalysis> analysis = beside.get();
        beside = {}; // and with it the thread's copy of the text
        if (taken)
            *taken = QString();
        tree_reading_for_ = tree_later && analysis ? text_revision_ : -1;
        if (tree_revision && analysis)
            tree_revision->store(text_revision_);
        apply_analysis(analysis, text_revision_, Announce::Now);
        if (tree_pending() && !tree_revision)
            read_tree_later();
    } else {
        const QString analysed = as_given ? text : file_text();
        if (taken)
            *taken = QString();
        reanalyse_now(analysed);
    }
    if (work_failure)
        std::rethrow_exception(work_failure);
    if (work && !worked_beside)
        (*work)(current_lines());
}

void QcfEditor::take_in(const QString& text)
{
    // The toolkit's own setPlainText gives the whole new text the caret's character format
    // once it is in: a second pass over every line, a tenth of a large file's taking in. The
    // editor's text never carries a character format of its own, so with the caret's the
    // plain one that pass changes nothing, and the document takes the text in directly, as
    // the toolkit would leave it: no undo history, unmodified, the caret at the start.
    if (!textCursor().charFormat().properties().isEmpty()) {
        QPlainTextEdit::setPlainText(text);
        return;
    }
    QTextDocument* doc = document();
    doc->setPlainText(text);
    doc->setModified(false);
    // The toolkit says the caret moved even when it stays at the start.
    const bool moves = textCursor().position() != 0;
    setTextCursor(QTextCursor(doc));
    if (!moves)
        Q_EMIT cursorPositionChanged();
}

void QcfEditor::colour_lines_in_view()
{
    if (!highlighter_->colours_when_shown()) {
        // A very long line laid out before it was coloured takes its colours now.
        const qreal bottom = viewport()->height();
        qreal y = contentOffset().y();
        for (QTextBlock b = firstVisibleBlock(); b.isValid() && y <= bottom; b = b.next()) {
            if (!b.isVisible())
                continue;
            highlighter_->colour_waiting(b);
            y += blockBoundingRect(b).height();
        }
        return;
    }
    const int page = std::max(1, viewport()->height() / std::max(1, fontMetrics().height())) + 1;
    const int margin = std::max(page, COLOUR_MARGIN_LINES);
    QTextBlock first = firstVisibleBlock();
    QTextBlock last = first;
    for (int shown = 0; shown < page + margin && last.next().isValid();) {
        last = last.next();
        if (last.isVisible())
            ++shown;
    }
    for (int shown = 0; shown < margin && first.previous().isValid();) {
        first = first.previous();
        if (first.isVisible())
            ++shown;
    }
    highlighter_->colour_shown(first, last);
}

namespace {

// The figures alone: whether a reading was complete is no part of a state's identity.
bool same_figures(const core::statistics::Statistics& a, const core::statistics::Statistics& b)
{
    return a.global_chi2 == b.global_chi2 && a.phases == b.phases;
}

// A file goes back and forth between a few states; older ones need not be remembered.
constexpr qsizetype KNOWN_STATISTICS_KEPT = 32;

} // namespace

void QcfEditor::note_known_statistics(const core::statistics::Statistics& statistics)
{
    if (statistics.is_empty())
        return;
    known_statistics_.removeIf([&](const core::statistics::Statistics& known) { return same_figures(known, statistics); });
    known_statistics_.append(statistics);
    while (known_statistics_.size() > KNOWN_STATISTICS_KEPT)
        known_statistics_.removeFirst();
}

bool QcfEditor::knows_statistics(const core::statistics::Statistics& statistics) const
{
    return std::any_of(known_statistics_.begin(), known_statistics_.end(),
                       [&](const core::statistics::Statistics& known) { return same_figures(known, statistics); });
}

void QcfEditor::replace_lines(const QStringList& new_lines)
{
    const QStringList old_lines = core::text::split_lines(file_text());
    if (old_lines == new_lines)
        return;
    const qsizetype n_old = old_lines.size();
    const qsizetype n_new = new_lines.size();
    const qsizetype shorter = std::min(n_old, n_new);
    qsizetype start = 0;
    while (start < shorter && old_lines[start] == new_lines[start])
        ++start;
    qsizetype old_end = n_old;
    qsizetype new_end = n_new;
    // The unchanged tail may not reach into the unchanged head (x,x -> x,x,x appends one x).
    while (old_end > start && new_end > start && old_lines[old_end - 1] == new_lines[new_end - 1]) {
        --old_end;
        --new_end;
    }
    QString replacement = new_lines.mid(start, new_end - start).join(QLatin1Char('\n'));
    const bool inserts = new_end > start;
    const bool removes = old_end > start;

    QTextDocument* doc = document();
    const int doc_end = doc->characterCount() - 1;
    const auto line_start = [doc, doc_end](qsizetype index) {
        const QTextBlock block = doc->findBlockByNumber(int(index));
        return block.isValid() ? block.position() : doc_end;
    };

    int from = 0;
    int to = 0;
    int caret = -1; // the start of the range unless said otherwise
    if (old_end == n_old) {
        from = start < n_old ? line_start(start) : doc_end;
        to = doc_end;
        // Removing trailing lines takes the line feed before them too.
        if (!inserts && removes && from > 0)
            from -= 1;
        if (!removes)
            replacement.prepend(QLatin1Char('\n'));
    } else if (!inserts) {
        from = line_start(start);
        to = line_start(old_end);
    } else if (!removes) {
        from = line_start(old_end);
        to = from;
        replacement.append(QLatin1Char('\n'));
        if (start > 0) {
            // The same text inserted after the line feed's other side: the toolkit keeps a
            // block with the part before a split, so the following line keeps its block
            // (and whatever the highlighter and folds stored on it).
            from = to = from - 1;
            replacement = QLatin1Char('\n') + replacement.chopped(1);
            caret = from + 1;
        }
    } else {
        from = line_start(start);
        to = line_start(old_end - 1) + int(old_lines[old_end - 1].size());
    }

    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.insertText(replacement);
    cursor.endEditBlock();
    cursor.setPosition(caret >= 0 ? caret : from);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void QcfEditor::zoom_by(int steps)
{
    const int size = qBound(MIN_POINT_SIZE, font().pointSize() + steps, MAX_POINT_SIZE);
    if (size == font().pointSize())
        return;
    set_point_size(size);
}

int QcfEditor::default_point_size()
{
    // A larger font of the desktop makes the text larger too. The editor's size is in points,
    // so it follows the application font's points (9 pt is the usual one): a screen whose
    // dots per inch already enlarge every point leaves it as it is.
    if (!QCoreApplication::instance() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return DEFAULT_POINT_SIZE;
    const double points = QGuiApplication::font().pointSizeF();
    const double grown = points > 0 ? std::max(1.0, points / 9.0) : panel::font_scale();
    return int(std::lround(DEFAULT_POINT_SIZE * grown));
}

void QcfEditor::reset_zoom()
{
    set_point_size(default_point_size());
}

void QcfEditor::set_point_size(int size)
{
    QFont f = font();
    f.setPointSize(size);
    setFont(f);
    setTabStopDistance(4 * fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    update_gutter_width();
    viewport()->update();
    gutter_->update();
}

bool QcfEditor::shows_line(const QTextBlock& line) const
{
    if (!isVisible() || !line.isVisible())
        return false;
    // Every line is one line high: the view holds a page of the lines not folded away.
    const int page = viewport()->height() / std::max(1, fontMetrics().lineSpacing()) + 2;
    int counted = 0;
    for (QTextBlock b = firstVisibleBlock(); b.isValid() && counted <= page; b = b.next()) {
        if (b == line)
            return true;
        counted += b.isVisible();
    }
    return false;
}

void QcfEditor::note_edit(int from, int added)
{
    if (edited_more_)
        return;
    const QTextBlock first = document()->findBlock(from);
    const int line = first.blockNumber();
    const bool one_line = blockCount() == analysis_.lines.size() && first.isValid()
                          && document()->findBlock(from + added).blockNumber() == line;
    if (!one_line || (edited_line_ >= 0 && edited_line_ != line))
        edited_more_ = true;
    else
        edited_line_ = line;
}

QStringList QcfEditor::current_lines() const
{
    if (analysis_is_current())
        return analysis_.lines;
    if (!edited_more_ && edited_line_ >= 0 && edited_line_ < analysis_.lines.size()) {
        // Typing on one line: the analysis's lines with that one line as it reads now.
        QStringList lines = analysis_.lines;
        lines[edited_line_] = document()->findBlockByNumber(edited_line_).text();
        return lines;
    }
    return core::text::split_lines(file_text());
}

void QcfEditor::schedule_reanalysis()
{
    // Re-colouring during a re-analysis reports itself as a change of the document; it
    // must not start the next re-analysis.
    if (reanalysing_)
        return;
    reanalyse_timer_.start();
}

void QcfEditor::reanalyse_now(const QString& text)
{
    std::shared_ptr<const QcfAnalysis> result;
    try {
        result = std::make_shared<const QcfAnalysis>(analyse_text(text, std::nullopt, document_key()));
    } catch (const std::exception& e) {
        qWarning("re-analysis failed: %s", e.what());
    }
    apply_analysis(result, text_revision_, Announce::Now);
}

void QcfEditor::start_background_analysis()
{
    if (job_running_) {
        rerun_after_job_ = true;
        return;
    }
    // Only the copy of the text is taken here; the scan of a large file runs on a pool
    // thread so that the pause after typing never freezes the window. The analysis is pure
    // and reads nothing but its text.
    if (analysis_is_current()) {
        // Nothing changed since the last analysis (the timer a whole-text replacement
        // started, which analysed at once): this one would find exactly the same.
        Q_EMIT analysed();
        return;
    }
    job_running_ = true;
    // Typing on one line: the last analysis's lines (shared, not copied) and that one line
    // as it reads now. Anything else: the document's own copy, its line breaks turned into
    // line feeds on the pool thread.
    QStringList lines;
    QString raw;
    int edited = -1;
    QString edited_text;
    if (!edited_more_ && edited_line_ >= 0 && edited_line_ < analysis_.lines.size()) {
        lines = analysis_.lines;
        edited = edited_line_;
        edited_text = document()->findBlockByNumber(edited_line_).text();
    } else {
        raw = document()->toRawText();
    }
    const int revision = text_revision_;
    QPointer<QcfEditor> self(this);
    // The tree's nodes of the last analysis (shared, not copied), which the new ones share
    // their storage with wherever they read the same.
    std::optional<QList<tree_nodes::NodePlan>> previous_plans = analysis_.tree_plans;
    ui::run_in_background([lines = std::move(lines), raw = std::move(raw), edited, key = document_key(),
                                          edited_text = std::move(edited_text), revision,
                                          previous_plans = std::move(previous_plans),
                                          self = std::move(self)]() mutable {
        std::shared_ptr<const QcfAnalysis> result;
        try {
            if (edited >= 0) {
                lines[edited] = edited_text;
                result = std::make_shared<const QcfAnalysis>(analyse_lines(std::move(lines), previous_plans, key));
            } else {
                const QString& text = raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
                result = std::make_shared<const QcfAnalysis>(analyse_text(text, previous_plans, key));
            }
        } catch (const std::exception& e) {
            qWarning("re-analysis failed: %s", e.what());
        }
        // Back on the interface thread; an editor closed meanwhile is simply gone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = std::move(self), result, revision] {
                if (!self)
                    return;
                self->job_running_ = false;
                self->apply_analysis(result, revision, Announce::Later);
                if (self->rerun_after_job_) {
                    self->rerun_after_job_ = false;
                    if (!self->analysis_is_current())
                        self->start_background_analysis();
                }
            },
            Qt::QueuedConnection);
    });
}

void QcfEditor::read_tree_later()
{
    // The pool thread reads a copy of the analysis, which shares its lines, sections and code
    // map with the editor's and never writes them.
    read_tree_aside(std::make_shared<const QcfAnalysis>(analysis_), document_key(),
                    std::make_shared<std::atomic<int>>(analysed_revision_), QPointer<QcfEditor>(this));
}

void QcfEditor::read_tree_aside(std::shared_ptr<const QcfAnalysis> part, const QString& key,
                                std::shared_ptr<const std::atomic<int>> revision, QPointer<QcfEditor> self)
{
    ui::run_in_background([part = std::move(part), key, revision = std::move(revision), self = std::move(self)]() mutable {
        std::optional<TreeReading> reading = read_tree_nodes(*part, key);
        part.reset();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = std::move(self), reading = std::move(reading), revision = std::move(revision)]() mutable {
                // A later analysis (the text changed meanwhile) reads the tree's nodes itself.
                const int read_for = revision->load();
                if (!self || read_for < 0 || !self->tree_pending() || self->tree_reading_for_ != read_for)
                    return;
                self->tree_reading_for_ = -1;
                if (reading) {
                    self->analysis_.tree_plans = std::move(reading->plans);
                    self->analysis_.tree_walk = std::move(reading->walk);
                }
                self->announce_later(read_for, &QcfEditor::tree_nodes_read, nullptr);
            },
            Qt::QueuedConnection);
    });
}

namespace {

// The last references to an analysis the editor no longer holds are dropped on a pool
// thread: freeing the lines and plans of a large file takes milliseconds.
void release_elsewhere(std::shared_ptr<QcfAnalysis> retired)
{
    if (retired)
        ui::run_in_background([retired = std::move(retired)]() mutable { retired.reset(); });
}

} // namespace

void QcfEditor::apply_analysis(const std::shared_ptr<const QcfAnalysis>& analysis, int revision, Announce announce)
{
    // A failed analysis ends this round without `analysed`; a stale one (the text changed
    // while it ran) is dropped, since that change has already scheduled the next round.
    if (!analysis || revision != text_revision_)
        return;
    reanalysing_ = true;
    bool completed = false;
    // The analysis replaced is kept until everyone who shared its data (the tree holds its
    // lines and plans) has been told of the new one.
    auto retired = std::make_shared<QcfAnalysis>(std::move(analysis_));
    try {
        analysis_ = *analysis;
        analysed_revision_ = revision;
        edited_line_ = -1;
        edited_more_ = false;
        highlighter_->refresh(analysis_);
        rebuild_fold_regions(analysis_.fold_regions);
        completed = true;
    } catch (const std::exception& e) {
        qWarning("applying the re-analysis failed: %s", e.what());
    }
    reanalysing_ = false;
    if (!completed) {
        release_elsewhere(std::move(retired));
        return;
    }
    // The analysis replaced, and what the edit before it freed, are given back to the
    // system once the edits stop.
    return_freed_memory_when_idle();
    if (announce == Announce::Now) {
        Q_EMIT analysed();
        release_elsewhere(std::move(retired));
        return;
    }
    announce_later(revision, &QcfEditor::analysed, std::move(retired));
}

void QcfEditor::announce_later(int revision, void (QcfEditor::*signal)(), std::shared_ptr<QcfAnalysis> retired)
{
    // What listens (the window rebuilds its tree) runs in an event of its own, so that the
    // editor's share and the window's never block the interface thread together. It comes
    // from a timer, not a posted call: posted events run one after another before any timer
    // or input, so the repaint of the lines just re-coloured, the tree's rebuild and the
    // tree's repaint would make one long block. An edit made meanwhile makes this analysis
    // stale and brings the next one, which is announced.
    ++announcing_;
    QPointer<QcfEditor> self(this);
    QTimer::singleShot(1, Qt::PreciseTimer, this, [self, revision, signal, retired = std::move(retired)]() mutable {
        if (!self)
            return;
        --self->announcing_;
        if (self->analysed_revision_ == revision && self->text_revision_ == revision)
            Q_EMIT(self->*signal)();
        release_elsewhere(std::move(retired));
    });
}

void QcfEditor::apply_palette()
{
    QPalette p = theme::view_palette(palette());
    const QColor background = theme::color(QStringLiteral("editor.background")).qcolor();
    const QColor text = theme::color(QStringLiteral("editor.text")).qcolor();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Base, background);
        p.setColor(g, QPalette::Text, text);
    }
    setPalette(p);
    viewport()->setPalette(p);
    // Scroll bars and their frames are re-polished with a frozen palette when the editor
    // joins a window that carries a stylesheet, so they are given this one explicitly.
    const auto children = findChildren<QWidget*>();
    for (QWidget* child : children)
        if (child != viewport())
            child->setPalette(p);
}

void QcfEditor::contextMenuEvent(QContextMenuEvent* event)
{
    // The toolkit's own menu is a popup of its own: without the menu look it would keep the
    // light palette under the dark theme.
    const std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    if (!menu)
        return;
    theme::styled(menu.get(), [] { return panel::menu_style(); });
    panel::give_mnemonics(menu.get());
    menu->exec(event->globalPos());
}

void QcfEditor::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::ParentChange)
        apply_palette();
}

void QcfEditor::retheme()
{
    apply_palette();
    {
        // Re-colouring reports itself as a text change; nobody should hear of it.
        const QSignalBlocker blocker(this);
        highlighter_->retheme();
    }
    update_current_line();
    viewport()->update();
    gutter_->update();
    focus_banner_->update();
}

void QcfEditor::update_current_line()
{
    QTextEdit::ExtraSelection line;
    line.format.setBackground(theme::color(QStringLiteral("editor.current_line")).qcolor());
    line.format.setProperty(QTextFormat::FullWidthSelection, true);
    line.cursor = textCursor();
    line.cursor.clearSelection();
    setExtraSelections({line});
}

void QcfEditor::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // One step per event whatever its size; a sideways wheel with Ctrl does nothing.
        const int dy = event->angleDelta().y();
        if (dy > 0)
            zoom_by(1);
        else if (dy < 0)
            zoom_by(-1);
        event->accept();
        return;
    }
    QPlainTextEdit::wheelEvent(event);
}

void QcfEditor::dragEnterEvent(QDragEnterEvent* event)
{
    if (local_file_paths(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QPlainTextEdit::dragEnterEvent(event);
}

void QcfEditor::dragMoveEvent(QDragMoveEvent* event)
{
    if (local_file_paths(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QPlainTextEdit::dragMoveEvent(event);
}

void QcfEditor::dropEvent(QDropEvent* event)
{
    if (const std::optional<QStringList> paths = local_file_paths(event->mimeData())) {
        event->acceptProposedAction();
        Q_EMIT files_dropped(*paths);
        return;
    }
    QPlainTextEdit::dropEvent(event);
}

} // namespace edit_orvel::ui
