// The read-only view of a run's console transcript, and appending received text to it.
#pragma once

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QString>
#include <QStringList>
#include <QPalette>
#include <deque>
#include <memory>
#include <unordered_map>
#include <optional>

namespace edit_orvel::ui::run {

// A read-only, unwrapped view of console lines. The lines are kept one string each and only
// the lines in view are laid out and painted, so that adding to a transcript of a hundred
// thousand lines costs what the new lines cost. Text can be selected with the mouse and
// the keyboard's Select All, and copied (Ctrl+C, the context menu).
class TranscriptView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // A place in the text: line and column, both from 0.
    struct Position {
        qsizetype line = 0;
        qsizetype column = 0;
        auto operator<=>(const Position&) const = default;
    };

    explicit TranscriptView(QWidget* parent = nullptr);

    // Adds `text` at the end: its first piece continues the last line, and each line break
    // (LF, CR LF or CR) starts a new line.
    void append_text(QStringView text);
    // Adds lines that hold no line break: the first continues the last line unless
    // `first_starts_line`, and each of the others starts a line of its own.
    void append_lines(QStringList lines, bool first_starts_line);
    void clear();
    // The whole text, lines joined by LF (no line feed after the last).
    QString plain_text() const;
    qsizetype line_count() const { return qsizetype(lines_.size()); }
    bool is_empty() const { return lines_.size() == 1 && lines_.front().isEmpty(); }
    const QString& line(qsizetype index) const { return lines_[size_t(index)]; }

    bool has_selection() const { return anchor_ != caret_; }
    QString selected_text() const;
    void select_all();
    void copy() const;
    // The first line in view (the vertical scroll bar counts lines).
    qsizetype first_visible_line() const;
    // Whether the last line is in view.
    bool at_bottom() const;
    void scroll_to_bottom();
    // The palette the scroll bars are drawn in, kept through the style sheets of the windows
    // around the view (each re-polish would hand the bars their earlier palette back).
    void set_bar_palette(const QPalette& palette);
    // The place of a point in the viewport's coordinates, clamped into the text.
    Position position_at(const QPoint& point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void _add_line(QString line);
    // Line `index` laid out, kept while it is in view: a view that follows a growing text
    // paints mostly the lines it painted before, a few rows higher.
    const QTextLayout& _layout_of(qsizetype index) const;
    void _forget_layouts() const { layouts_.clear(); }
    void _note_width(const QString& line);
    void _update_bars();
    int _line_height() const;
    int _visible_lines() const;
    std::pair<Position, Position> _ordered_selection() const;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void _offer_selection() const;

    // Never empty: an empty view holds one empty line.
    std::deque<QString> lines_{QString()};
    // The widest line's width in columns (a tab counting as eight).
    qsizetype widest_columns_ = 0;
    Position anchor_;
    Position caret_;
    bool selecting_ = false;
    std::optional<QPalette> bar_palette_;
    mutable std::unordered_map<qsizetype, std::unique_ptr<QTextLayout>> layouts_;
};

// Adds `text` at the end of `view`, which stays at its bottom when it was there. The view
// holds its lines without the last line feed: `held_line_feed` carries it to the front of
// the next text, so that the view never ends in an empty line. An empty text adds nothing.
void append_to_transcript(TranscriptView* view, QString text, bool& held_line_feed);
// The same for pieces that are joined as they stand; pieces that are each one line ending
// in its line feed are added without joining them.
void append_to_transcript(TranscriptView* view, QStringList pieces, bool& held_line_feed);

// Dresses a progress window's transcript: fixed-pitch text in the panel's card colours, now
// and at every change of theme, its scroll bars in the same palette (a style sheet would
// give them the application's).
void dress_transcript(TranscriptView* view);

// Gives `bar` the palette `palette` and keeps it there: the style sheets of the windows
// around a run's views re-polish their scroll bars, and each re-polish would hand a bar the
// palette it had before (the light one, after a change to the dark theme). A later call
// replaces the palette kept.
void keep_bar_palette(QScrollBar* bar, const QPalette& palette);

} // namespace edit_orvel::ui::run
