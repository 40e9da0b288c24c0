// The syntax highlighter on a control-file editor's document, fed by the editor's re-analysis.
#pragma once

#include "core/codes.h"
#include "core/highlight_config.h"
#include "core/highlighting.h"
#include "ui/qcf_analysis.h"

#include <QList>
#include <QMetaMethod>
#include <QSet>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTimer>
#include <array>

namespace edit_orvel::ui {

// Colours a control file line by line from the whole-text analysis of the last re-analysis;
// switched off for files that are not control files.
class QcfHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    // After a re-analysis, up to this many lines are coloured again at once; beyond it the
    // whole document is coloured again in slices from the top (or, while lines are coloured
    // as shown, those lines go back to being uncoloured).
    static constexpr int RECOLOUR_LINE_LIMIT = 2000;
    // Lines longer than this give the blanks between two tokens of one style that style.
    static constexpr int MERGED_GAPS_FROM = 1000;
    // Lines longer than this are laid out again only when their colours change (the
    // editor's long lines, which it paints in part).
    static constexpr int LONG_LINE_CHARS = 2000;
    // Lines longer than this, when not laid out for display, are coloured only as they are
    // about to be: until then they carry their block state and no formats. Colouring a line
    // of a megabyte takes a tenth of a second, which the opening of its file need not wait for.
    static constexpr int COLOUR_WHEN_SHOWN_CHARS = 100000;

    explicit QcfHighlighter(QTextDocument* document);

    // Renews the whole-text state (code map, whole-line keyword lines) from a fresh analysis
    // and colours again every line that was coloured from other inputs (none while inactive).
    void refresh(const QcfAnalysis& analysis);
    // While suspended, lines are not coloured; the next refresh colours the whole document.
    // A whole-text replacement is coloured once, from its own analysis, instead of twice.
    void set_suspended(bool suspended) { suspended_ = suspended; }
    // Rebuilds the formats in the scheme now in force and re-colours every line.
    void retheme();
    // Switches colouring on or off; re-colours every line when it changes.
    void set_active(bool active);
    bool is_active() const { return active_; }
    // Whether a re-colouring of the whole document is still under way. It runs in slices
    // of a few milliseconds from the top, so that a large file never freezes the window.
    bool is_recolouring() const { return frontier_.isValid(); }

    // Around a replacement of the whole text by a large one (more than LAZY_COLOUR_LINES
    // lines): the toolkit's pass over every new line is not heard, and the next refresh
    // takes the block states from its analysis.
    void begin_replacement();
    void end_replacement();
    // Whether lines are coloured only as they are shown: for a text of more than
    // LAZY_COLOUR_LINES lines, whose analysis carries every line's block state. A line
    // coloured once is kept coloured (and coloured again when its inputs change); the
    // others carry their block state and no formats.
    bool colours_when_shown() const { return lazy_; }
    // Colours the lines from `first` to `last` (both included) that are not coloured yet;
    // called just before they are painted, which lays them out with their formats.
    void colour_shown(QTextBlock first, const QTextBlock& last);
    // Colours `line` if it is a very long line that waits to be shown for its colours.
    void colour_waiting(const QTextBlock& line);

    // The character format of a style of the style table.
    const QTextCharFormat& format_for(core::highlight_config::Style style) const { return formats_[size_t(style)]; }

protected:
    void highlightBlock(const QString& text) override;

private:
    // What colouring one line gives: its block state, its formats and its inputs.
    struct LineColours {
        int next_state = 0;
        QList<QTextLayout::FormatRange> ranges; // runs of equal formats, as the toolkit keeps them
        core::highlighting::LineInputs used;
    };
    LineColours colour_line(const QString& text, int line, int state) const;
    // Colours a line that has not been laid out for display: the formats go straight onto
    // its layout, which is laid out with them only when the line is shown.
    void colour_unshown(QTextBlock& block, int line);
    // Colours a line again after its inputs changed.
    void colour_again(const QTextBlock& block);
    void build_formats();
    void recolour_everything();
    void refresh_shown_lines(const QList<int>& states, const core::highlighting::LineInputTable& inputs_before);
    // Sets every line's state from `states` and lists the coloured lines to colour again,
    // line by line through the whole text; or, from what changed since the last refresh,
    // only where something can have: answers false when it cannot tell.
    void find_stale_walking_all(const QList<int>& states, QList<QTextBlock>& stale);
    bool find_stale_since_last(const QList<int>& states, const core::highlighting::LineInputTable& inputs_before,
                               QList<QTextBlock>& stale);
    // Gives a line the state the analysis says and lists it when coloured and its state, the
    // state it starts from (`entry_changed`) or its inputs changed; answers whether its state did.
    bool take_state(QTextBlock& block, int line, int state, bool entry_changed, QList<QTextBlock>& stale) const;
    // A line whose state or colouring may no longer be what the last refresh left: it is
    // looked at again by the next one.
    void note_changed_line(int line);
    void forget_last_refresh() { since_refresh_known_ = false; }
    void colour_slice();
    // A change of many lines in one edit block, while lines are coloured as shown.
    void take_many_changed_lines(QTextBlock first, const QTextBlock& last);

    bool active_ = true;
    bool suspended_ = false;
    bool uncoloured_ = false; // lines went by uncoloured while suspended or replaced
    bool lazy_ = false;
    bool unheard_ = false; // a replacement runs with the document's changes not heard
    QMetaMethod reformat_; // the toolkit's colouring of a change, called from here
    int blocks_ = 0;       // the document's lines after its last change
    core::codes::CodeMap code_map_;
    QSet<int> whole_lines_;
    core::highlighting::LineInputTable line_inputs_; // of the analysis, by line
    std::array<QTextCharFormat, core::highlight_config::STYLE_COUNT> formats_;
    // For each style, the first style of equal format: runs of equal formats are one range.
    std::array<int, core::highlight_config::STYLE_COUNT> same_format_;
    QTextBlock frontier_; // the next line of a whole re-colouring; invalid when none runs
    // While lines are coloured as shown, what changed since the last refresh: every line
    // then took its state from `refreshed_states_` and was coloured from the inputs then,
    // if at all. Since then the first `same_head_` lines and the last `same_tail_` lines are
    // the same lines, untouched (the tail shifted by the lines added or taken away above).
    bool since_refresh_known_ = false;
    QList<int> refreshed_states_;
    int same_head_ = 0;
    int same_tail_ = 0;
    int frontier_line_ = 0;
    QTimer slice_timer_;
};

} // namespace edit_orvel::ui
