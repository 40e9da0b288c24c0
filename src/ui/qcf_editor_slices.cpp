// A new editor's first text of many lines, taken in a slice at a time from the event loop.
#include "ui/qcf_editor.h"

#include "core/text.h"
#include "ui/qcf_highlighter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QThreadPool>

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

namespace edit_orvel::ui {

namespace {

// The taking in of one slice. The window's own turn between two slices (its paint, the input
// it takes) costs a few milliseconds each time: slices of about a frame would add a third to
// a 50,000-line file's open, these keep it as fast as taking the text in at once.
constexpr qint64 TAKE_IN_SLICE_NS = 20'000'000;
// The first slice's length in characters, before the rate is measured: a few hundred lines.
constexpr qsizetype TAKE_IN_FIRST_SLICE_CHARS = 16 * 1024;

} // namespace

struct QcfEditor::Slicing {
    QString text;         // the whole text (shared with the analysing thread's copy)
    qsizetype next = 0;   // where the next slice begins in it
    qsizetype slice_chars = TAKE_IN_FIRST_SLICE_CHARS;
    QTimer timer;         // a turn of the event loop between two slices
    bool tree_later = false;
    bool unheard = false; // the highlighter hears nothing of the slices
    bool bar_forced = false;
    bool analysed = false;
    std::shared_ptr<const QcfAnalysis> analysis;
    std::optional<TreeReading> tree; // the tree's nodes, read after the analysis (tree_later)
    std::exception_ptr work_failure;
    std::function<void(std::exception_ptr)> done;
};

int QcfEditor::taken_in_percent() const
{
    if (!taking_in_)
        return 100;
    const qsizetype size = std::max<qsizetype>(1, taking_in_->text.size());
    return int(taking_in_->next * 100 / size);
}

bool QcfEditor::take_in_slices(QString& text, LinesWork work, std::function<void(std::exception_ptr)> done)
{
    // A text as large as the editor colours lazily, which the toolkit keeps as given, put
    // into an editor that holds nothing yet: anything else is taken in at once by the caller.
    if (taking_in_ || !document()->isEmpty() || !fold_set().isEmpty() || is_focused())
        return false;
    const TextScan scanned = scan_text(text);
    if (!scanned.reads_back_unchanged || scanned.line_feeds < LAZY_COLOUR_LINES)
        return false;

    auto slicing = std::make_shared<Slicing>();
    slicing->text = std::exchange(text, QString());
    slicing->done = std::move(done);
    slicing->tree_later = reads_tree_nodes();
    taking_in_ = slicing;

    // The whole text is analysed (and the caller's work done on its lines) on a pool thread
    // while it comes in; the thread reads only its own copies.
    QPointer<QcfEditor> self(this);
    QThreadPool::globalInstance()->start([text = slicing->text, tree_later = slicing->tree_later, key = document_key(),
                                          work = std::move(work), self = std::move(self)]() mutable {
        std::shared_ptr<const QcfAnalysis> analysis;
        std::exception_ptr failure;
        try {
            analysis = std::make_shared<const QcfAnalysis>(tree_later ? analyse_text_without_tree(text)
                                                                      : analyse_text(text, std::nullopt, key));
        } catch (const std::exception& e) {
            qWarning("re-analysis failed: %s", e.what());
        }
        if (work) {
            try {
                work(analysis ? analysis->lines : core::text::split_lines(text));
            } catch (...) {
                failure = std::current_exception();
            }
        }
        text = QString();
        // The tree's nodes too, while the text is still coming in.
        std::shared_ptr<std::optional<TreeReading>> tree = std::make_shared<std::optional<TreeReading>>();
        if (tree_later && analysis)
            *tree = read_tree_nodes(*analysis, key);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = std::move(self), analysis = std::move(analysis), failure, tree] {
                if (!self || !self->taking_in_)
                    return;
                Slicing& s = *self->taking_in_;
                s.analysed = true;
                s.analysis = analysis;
                s.tree = std::move(*tree);
                s.work_failure = failure;
                if (s.next >= s.text.size())
                    self->end_taking_in();
            },
            Qt::QueuedConnection);
    });

    // Nothing edits, analyses or colours the text before it is whole; it brings no undo step.
    setEnabled(false);
    reanalyse_timer_.stop();
    document()->setUndoRedoEnabled(false);
    slicing->unheard = highlighter_->is_active();
    if (slicing->unheard)
        highlighter_->begin_replacement();
    else
        highlighter_->set_suspended(true);
    // The gutter and the vertical bar are set for the whole text before any of it is in: a
    // change of the viewport's width lays every line in again.
    incoming_lines_ = int(std::min<qsizetype>(scanned.line_feeds + 1, std::numeric_limits<int>::max()));
    update_gutter_width();
    slicing->bar_forced = verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && !verticalScrollBar()->isVisible();
    if (slicing->bar_forced)
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    slicing->timer.setInterval(0);
    connect(&slicing->timer, &QTimer::timeout, this, &QcfEditor::take_in_slice);
    // The first slice now: the top of the file shows with the tab.
    take_in_slice();
    if (taking_in_ && taking_in_->next < taking_in_->text.size())
        taking_in_->timer.start();
    return true;
}

void QcfEditor::take_in_slice()
{
    if (!taking_in_)
        return;
    Slicing& s = *taking_in_;
    const qsizetype size = s.text.size();
    if (s.next >= size) {
        s.timer.stop();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // A slice ends after a line feed, so that the next begins a line of its own.
    qsizetype end = s.text.indexOf(QLatin1Char('\n'), std::min(size - 1, s.next + s.slice_chars));
    end = end < 0 ? size : end + 1;
    {
        const ViewGuard guard(this);
        // After the first slice, which shows the top of the file, the lines come in below the
        // view: the layout's word of them (a repaint of the view, the scroll bar set again from
        // the last page's lines, laid out for it) waits for the end, as for a text taken in at once.
        const QSignalBlocker unseen(s.next > 0 ? document()->documentLayout() : nullptr);
        QTextCursor at_end(document());
        at_end.movePosition(QTextCursor::End);
        at_end.insertText(s.text.mid(s.next, end - s.next));
    }
    // The caret stays at the start of the text, where the first slice's insertion moved it from.
    if (s.next == 0 && textCursor().position() != 0)
        setTextCursor(QTextCursor(document()));
    // The slice is no change to analyse (the whole text is analysed already), and no edit:
    // a document without an undo history takes every change for one.
    reanalyse_timer_.stop();
    document()->setModified(false);
    const qint64 took = std::max<qint64>(1, clock.nsecsElapsed());
    const qsizetype taken = end - s.next;
    s.next = end;
    // The next slice as long as this one's rate allows in a slice's time.
    s.slice_chars = std::clamp<qsizetype>(qsizetype(double(taken) * double(TAKE_IN_SLICE_NS) / double(took)), 4096,
                                          qsizetype(16) * 1024 * 1024);
    Q_EMIT taking_in_progress(taken_in_percent());
    if (s.next >= size) {
        s.timer.stop();
        if (s.analysed)
            end_taking_in();
    }
}

void QcfEditor::end_taking_in()
{
    const std::shared_ptr<Slicing> slicing = std::exchange(taking_in_, nullptr);
    if (!slicing)
        return;
    Slicing& s = *slicing;
    s.timer.stop();
    s.text = QString();
    if (s.bar_forced)
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    incoming_lines_ = -1;
    update_gutter_width();
    if (s.unheard)
        highlighter_->end_replacement();
    else
        highlighter_->set_suspended(false);
    QTextDocument* doc = document();
    // What the slices after the first kept from the view: its length, and a repaint.
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    Q_EMIT layout->documentSizeChanged(layout->documentSize());
    Q_EMIT layout->update(QRectF(0, 0, 1e9, 1e9));
    doc->setUndoRedoEnabled(true);
    doc->setModified(false);
    reanalyse_timer_.stop();
    setEnabled(true);
    // As a whole text taken in at once leaves it: analysed and coloured from its analysis.
    tree_reading_for_ = s.tree_later && s.analysis ? text_revision_ : -1;
    apply_analysis(s.analysis, text_revision_, Announce::Now);
    if (tree_pending()) {
        if (s.tree) {
            // Read beside the slices: announced as a reading after the analysis is.
            tree_reading_for_ = -1;
            analysis_.tree_plans = std::move(s.tree->plans);
            analysis_.tree_walk = std::move(s.tree->walk);
            announce_later(analysed_revision_, &QcfEditor::tree_nodes_read, nullptr);
        } else {
            read_tree_later();
        }
    }
    Q_EMIT taken_in();
    if (s.done)
        s.done(s.work_failure);
}

} // namespace edit_orvel::ui
