// The text widget of one open document: the whole file text, its path, its re-analysis and replace_lines.
#pragma once

#include "core/columns.h"
#include "core/document_file.h"
#include "core/hints.h"
#include "core/statistics.h"
#include "ui/qcf_analysis.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QTextCursor>
#include <QTextLayout>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QCompleter;
class QMimeData;

namespace edit_orvel::core::refinement_strategy {
struct Strategy;
}

namespace edit_orvel::ui {

class DefinitionPopup;
class FocusBanner;
class Gutter;
class QcfHighlighter;

// True without a path, or when the lower-cased path ends with ".qcf".
bool is_qcf_path(const std::optional<QString>& path);
// The local file paths among the dragged URLs, in order; nothing when there are none.
std::optional<QStringList> local_file_paths(const QMimeData* mime_data);
// What taking in a whole text needs to know of it, read in one pass over it: its line feeds,
// and whether it reads back from a document exactly as it was given (it holds no carriage
// return, paragraph separator or frame mark, which the toolkit makes line breaks).
struct TextScan {
    qsizetype line_feeds = 0;
    bool reads_back_unchanged = true;
};
TextScan scan_text(QStringView text);
// A letter or digit of any script, or the underscore: the identifier rule of completion.
bool is_word_char(QChar character);

// One document: a plain-text editor holding the whole file text, the only model of that file.
class QcfEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int REANALYSE_DELAY_MS = 120;
    static constexpr int DEFAULT_POINT_SIZE = 10;
    // DEFAULT_POINT_SIZE grown with the application font's point size (9 pt is the usual one).
    static int default_point_size();
    static constexpr int MIN_POINT_SIZE = 5;
    static constexpr int MAX_POINT_SIZE = 48;
    static constexpr int COLUMN_SELECTION_ALPHA = 70;
    static constexpr int AUTOSCROLL_MARGIN = 24;
    static constexpr int AUTOSCROLL_INTERVAL_MS = 40;
    // Either one held while pressing starts a column selection.
    static constexpr Qt::KeyboardModifiers COLUMN_DRAG_MODIFIERS =
        Qt::KeyboardModifiers(Qt::AltModifier | Qt::ControlModifier);
    static constexpr int TOOLTIP_MAX_CHARS = 700;
    static constexpr int TOOLTIP_MAX_LINES = 14;
    // Lines coloured at least above and below the displayed ones in a large file.
    static constexpr int COLOUR_MARGIN_LINES = 50;
    // A line longer than this is painted only where the view shows it, not whole: a caret
    // blinking on a line of a megabyte then costs what it costs on a short one.
    static constexpr int LONG_LINE_CHARS = 2000;
    // Readies the layout of a line longer than LONG_LINE_CHARS for the questions every blink,
    // key and paint asks of it: it keeps its glyphs from one layout to the next, and a line
    // of characters that all run left to right says so, so that no question reads the whole
    // line for a character that sets its direction (a row of numbers has none).
    static void keep_long_line_ready(const QTextBlock& line);

    explicit QcfEditor(QWidget* parent = nullptr);
    ~QcfEditor() override;

    // The file's path exactly as it was handed over, or nothing for a tab never saved.
    const std::optional<QString>& path() const { return path_; }
    // Stores the path and its absolute form (made from the working folder now unless
    // given) and switches control-file colouring by the name.
    void set_path(const std::optional<QString>& path, const std::optional<QString>& absolute = std::nullopt);
    // The path made absolute when it was set: every file-system access uses this form, so
    // that a later change of the process's working folder cannot redirect it.
    const std::optional<QString>& absolute_path() const { return absolute_path_; }

    // A number that names this editor for the life of the process and is never reused.
    quint64 serial() const { return serial_; }
    // The key the window and its tree know this editor's document by.
    QString document_key() const { return QString::number(serial_); }

    // The text as the file holds it, each line ended by a line feed: unlike toPlainText()
    // it keeps no-break spaces and line separators (U+2028) as they are.
    QString file_text() const;
    // file_text() split at line feeds.
    QStringList file_lines() const;
    // Replaces the whole text (the undo history goes), then re-analyses at once.
    void setPlainText(const QString& text);
    // The same, letting go of `text` once the document has taken it in, before the tree and
    // the panels hear of the new text: a large file is then not held a third time meanwhile.
    void setPlainText(QString&& text);
    // Work on a new text's lines (as current_lines() gives them once the text is in).
    using LinesWork = std::function<void(const QStringList& lines)>;
    // setPlainText(QString&&), and `work` done on the new text's lines before it returns. A
    // large text's lines are worked on by the thread that analyses them, while the toolkit
    // takes the text in, so that the interface thread does not read them again: `work` then
    // reads only its argument and what the caller holds still. What it throws is thrown here.
    void setPlainText(QString&& text, const LinesWork& work);
    // setPlainText(text, work) for a new editor's first text, a text of many lines taken in a
    // slice at a time from the event loop, so that the window keeps turning while it comes in.
    // Meanwhile the editor is disabled (nothing edits it), keeps no undo step of it and is not
    // analysed or coloured; the text is analysed (and `work` done on its lines) on a pool
    // thread at once. Once the text is whole and analysed, the editor is as setPlainText
    // leaves it, `taken_in` is emitted, and then `done` is called with what `work` threw, if
    // anything. Answers whether the text comes in so, `text` then taken (left empty); a text
    // of fewer lines, one that would not read back as given, or an editor that holds a text
    // already, is left to the caller, `text` as it was.
    bool take_in_slices(QString& text, LinesWork work, std::function<void(std::exception_ptr)> done);
    // Whether a text given to take_in_slices is still coming in.
    bool is_taking_in() const { return bool(taking_in_); }
    // How much of it is in: 0 to 100.
    int taken_in_percent() const;
    // Rewrites the text to read as `new_lines`, as one undo step touching only the lines
    // between the common head and tail; the caret goes to the change.
    void replace_lines(const QStringList& new_lines);

    void zoom_by(int steps);
    void reset_zoom();

    // The text as lines, as file_text() split at line feeds would give them; made from the
    // last analysis's lines when only one line was edited since, without copying the text.
    QStringList current_lines() const;
    // The analysis of the last completed re-analysis.
    const QcfAnalysis& analysis() const { return analysis_; }
    // A count that grows with every change of the text (not of its colours).
    int text_revision() const { return text_revision_; }
    // Whether that analysis was made from the text as it stands now.
    bool analysis_is_current() const { return analysed_revision_ == text_revision_; }
    // Whether the current analysis of a large text just taken in still waits for the tree's
    // nodes, which are read after it on a pool thread; `tree_nodes_read` says when they are in.
    bool tree_pending() const
    {
        return tree_reading_for_ >= 0 && tree_reading_for_ == analysed_revision_ && analysis_is_current() &&
               !analysis_.tree_plans;
    }
    // Whether an analysis is being applied, or was applied and is still to be announced.
    bool is_reanalysing() const { return reanalysing_ || announcing_ > 0; }
    QcfHighlighter* highlighter() const { return highlighter_; }

    // --- Folding, focus mode and gutter (qcf_editor_folding.cpp). Lines are 0-based. ---
    // The foldable sections of the last re-analysis: header line -> last line.
    const QMap<int, int>& fold_regions() const { return fold_regions_; }
    // The folded headers; they move with the text as lines are typed or removed above.
    QSet<int> fold_set() const;
    bool is_foldable(int line) const;
    bool is_folded(int line) const;
    void toggle_fold(int line);
    void fold_all();
    void unfold_all();
    // Toggles the fold of the displayed line at height `y` of the text area.
    void toggle_fold_at(int y);
    // Shows only the lines first..last behind a banner naming `label`.
    void focus_on(int first_line, int last_line, const QString& label = QString());
    void clear_focus();
    // Whether focus mode shows a single range of lines.
    bool is_focused() const { return focus_.has_value(); }
    // The shown range while focused; it moves with the text like the folds.
    std::optional<std::pair<int, int>> focus_range() const;
    const QString& focus_label() const { return focus_label_; }
    QString focus_banner_text() const;
    int focus_banner_height() const;
    int gutter_width() const;
    Gutter* gutter() const { return gutter_; }
    FocusBanner* focus_banner() const { return focus_banner_; }
    void paint_gutter(QPaintEvent* event);
    void paint_focus_banner(QPaintEvent* event);

    // --- Column selection and editing (qcf_editor_columns.cpp). ---
    using ColumnPoint = std::pair<int, int>; // (line, column), both 0-based
    // The rectangle of the column anchor and cursor, or nothing without a column selection.
    std::optional<core::columns::Block> column_block() const;
    void clear_column_selection();
    // The (line, column) of a point of the text area; past a line's end the column goes on
    // in widths of a digit.
    ColumnPoint column_position_at(const QPoint& point) const;
    // The x in the text area where a column of a line begins, also past the line's end.
    int column_x(int line, int column) const;
    // Writes a column edit back as one undo step; the selection is cleared unless kept.
    void _apply_column_edit(const QStringList& new_lines, bool keep_selection = true);

    // --- Keyword hints, completion and hover definitions (qcf_editor_hints.cpp). ---
    // The dictionary shared by all editors, loaded on first use.
    static const core::hints::Hints& hints();
    // The keyword under a point of the text area, or an empty text.
    QString word_at(const QPoint& point) const;
    // (shown form, definition) of a keyword with a non-empty definition, or nothing.
    std::optional<std::pair<QString, QString>> definition_for(const QString& word) const;
    // Whether a definition is too long for a tooltip.
    static bool needs_popup(const QString& definition);
    // Shows a word's definition as tooltip or in the popup; answers whether anything showed.
    bool show_definition(const QString& word, const QPoint& global_point);
    DefinitionPopup* definition_popup();
    QString tooltip_for(const QString& word) const;
    void hide_definition();
    QCompleter* completer() const { return completer_; }

    // How the file was written (encoding, byte-order mark, line ending): a save writes it so.
    core::document_file::Format file_format;
    // A digest of the bytes the tab was last read from or written to its file (empty before
    // either), and of the file's bytes the tab was last asked about or offered, so that a
    // change on disk is told from a notice of what the tab already holds or was shown.
    QByteArray disk_digest;
    QByteArray offered_digest;
    // The figures of the refined states this tab has held or been shown (a run's before and
    // after, a result it was offered), the newest last. A file that comes back with one of
    // them was saved again by another program, not refined anew.
    void note_known_statistics(const core::statistics::Statistics& statistics);
    bool knows_statistics(const core::statistics::Statistics& statistics) const;
    // Used by the structure tree only for a tab without a path.
    bool treat_as_qcf = true;
    // The tab's staged refinement plan, in memory only.
    std::shared_ptr<core::refinement_strategy::Strategy> refinement_strategy;
    // Per-tab column selection mode.
    bool column_mode_enabled = false;

Q_SIGNALS:
    void analysed();
    // The tree's nodes read after the analysis of a large text (tree_pending) are in.
    void tree_nodes_read();
    void focus_changed(bool on, const QString& label);
    void column_selection_changed();
    void files_dropped(const QStringList& paths);
    // Each slice of a text given to take_in_slices, with the share of it in so far.
    void taking_in_progress(int percent);
    // The text given to take_in_slices is whole and analysed.
    void taken_in();

protected:
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Both forms of setPlainText; `taken`, when given, is `text` itself, emptied once the
    // document holds it.
    void replace_text(const QString& text, QString* taken, const LinesWork* work = nullptr);
    // Puts `text` in place of the document's, as the toolkit's setPlainText does.
    void take_in(const QString& text);
    void schedule_reanalysis();
    void note_edit(int from, int added);
    void start_background_analysis();
    // When `analysed` is emitted for an applied analysis: at once, or from an event of its own.
    enum class Announce { Now, Later };
    void apply_analysis(const std::shared_ptr<const QcfAnalysis>& analysis, int revision, Announce announce);
    void reanalyse_now(const QString& text);
    // Reads the tree's nodes of the analysis just applied, on a pool thread, and announces
    // them when the text is still the one analysed.
    void read_tree_later();
    // Reads the tree's nodes of `part` on a pool thread and gives them to the editor when it
    // still waits for them for the revision `revision` holds by then (none while negative).
    static void read_tree_aside(std::shared_ptr<const QcfAnalysis> part, const QString& key,
                                std::shared_ptr<const std::atomic<int>> revision, QPointer<QcfEditor> self);
    // Emits `signal` from a timer once the window has had a turn, if the text is still the
    // one of `revision`; `retired` (an analysis replaced) is let go then, off this thread.
    void announce_later(int revision, void (QcfEditor::*signal)(), std::shared_ptr<QcfAnalysis> retired);
    void retheme();
    void apply_palette();
    void update_current_line();
    // Lines of a large file are coloured as they come into view: the displayed lines and a
    // page's worth on either side, just before they are painted.
    void colour_lines_in_view();
    // Lets the lines in view keep their glyphs between paints, and those leaving it free them.
    void keep_glyphs_of_lines_in_view();
    QList<QTextCursor> lines_keeping_glyphs_;
    // Paints the view as the toolkit does, each long line only where `event` asks for it;
    // answers false, painting nothing, when the view shows no line it can paint in part.
    bool paint_long_lines_in_part(QPaintEvent* event);
    // Paints the characters of a long line that lie under `clip`, with their formats.
    void paint_line_in_part(QPainter& painter, const QTextBlock& block, const QPointF& offset, const QRect& clip,
                            const QList<QTextLayout::FormatRange>& selections, std::optional<int> cursor) const;
    void set_point_size(int size);
    // Whether `line` is in the view now.
    bool shows_line(const QTextBlock& line) const;

    // Folding and focus mode.
    struct ViewLines {
        QSet<int> folds;
        std::optional<std::pair<int, int>> focus;
        QString label;
    };
    // While it lives, caret moves made by the editor itself do not open folds or end focus.
    class ViewGuard {
    public:
        explicit ViewGuard(QcfEditor* editor) : editor_(editor), was_(editor->keeping_view_) { editor->keeping_view_ = true; }
        ~ViewGuard() { editor_->keeping_view_ = was_; }
        ViewGuard(const ViewGuard&) = delete;
        ViewGuard& operator=(const ViewGuard&) = delete;

    private:
        QcfEditor* editor_;
        bool was_;
    };
    void setup_margins();
    void rebuild_fold_regions(const QMap<int, int>& regions);
    void set_fold_set(const QSet<int>& headers);
    void apply_folds();
    void keep_caret_displayed();
    void update_gutter_width();
    void place_margins();
    void on_update_request(const QRect& rect, int dy);
    ViewLines view_lines() const;
    void restore_view_lines(const ViewLines& saved, const QStringList& old_lines, const QStringList& new_lines);

    // Column selection.
    void setup_column_selection();
    void set_column_corners(std::optional<ColumnPoint> anchor, std::optional<ColumnPoint> cursor);
    void update_autoscroll(int y);
    void autoscroll_tick();
    bool handle_column_key(QKeyEvent* event);

    // Completion.
    void setup_completer();
    QString word_before_caret() const;
    bool caret_in_command_block() const;
    void update_completion();
    void insert_completion(const QString& word);

    QMap<int, int> fold_regions_;
    QList<QTextCursor> fold_marks_; // one at the start of each folded header
    std::optional<std::pair<QTextCursor, QTextCursor>> focus_; // start of first line, end of last
    QString focus_label_;
    Gutter* gutter_ = nullptr;
    FocusBanner* focus_banner_ = nullptr;
    bool keeping_view_ = false;
    bool hides_lines_ = false; // the last display of the folds left a line hidden
    std::pair<int, int> applied_margins_{-1, -1}; // gutter width and banner height last set
    int incoming_lines_ = -1; // while a new text is taken in: its line count, which the gutter is sized for

    std::optional<ColumnPoint> column_anchor_;
    std::optional<ColumnPoint> column_cursor_;
    bool column_dragging_ = false;
    QTimer autoscroll_timer_;
    int autoscroll_direction_ = 0; // -1 up, 0 none, +1 down
    int last_drag_x_ = 0;

    QCompleter* completer_ = nullptr;
    DefinitionPopup* definition_popup_ = nullptr;

    std::optional<QString> path_;
    std::optional<QString> absolute_path_;
    quint64 serial_ = 0;
    QcfHighlighter* highlighter_ = nullptr;
    QTimer reanalyse_timer_;
    bool reanalysing_ = false;     // true while an analysis is being applied
    int announcing_ = 0;           // applied analyses still to be announced
    bool job_running_ = false;     // a background analysis is under way
    int tree_reading_for_ = -1;    // the revision whose tree nodes are read after its analysis
    bool rerun_after_job_ = false; // the timer fired meanwhile
    int analysed_revision_ = -1;
    int text_revision_ = 0; // counts changes of the text, not of its colours
    QList<core::statistics::Statistics> known_statistics_;
    // What changed since the text the analysis was made from: the one line edited (-1 for
    // none yet), or more than one line, or the number of lines.
    int edited_line_ = -1;
    bool edited_more_ = false;
    QcfAnalysis analysis_;
    // A text coming in from take_in_slices (qcf_editor_slices.cpp).
    struct Slicing;
    std::shared_ptr<Slicing> taking_in_;
    void take_in_slice();
    void end_taking_in();
};

} // namespace edit_orvel::ui
