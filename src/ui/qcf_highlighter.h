// The syntax highlighter on a control-file editor's document, fed by the editor's re-analysis.
#pragma once

#include "core/codes.h"
#include "core/highlight_config.h"
#include "core/highlighting.h"
#include "ui/qcf_analysis.h"

#include <QList>
#include <QSet>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTimer>
#include <array>

namespace edit_orvel::ui {

// Colours a control file line by line from the whole-text analysis of the last re-analysis;
// switched off for files that are not control files.
class QcfHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    // After a re-analysis, up to this many lines are coloured again at once; beyond it the
    // whole document is coloured again in slices from the top.
    static constexpr int RECOLOUR_LINE_LIMIT = 2000;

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

    // The character format of a style of the style table.
    const QTextCharFormat& format_for(core::highlight_config::Style style) const { return formats_[size_t(style)]; }

protected:
    void highlightBlock(const QString& text) override;

private:
    void build_formats();
    void recolour_everything();
    void colour_slice();

    bool active_ = true;
    bool suspended_ = false;
    bool uncoloured_ = false; // lines went by uncoloured while suspended
    core::codes::CodeMap code_map_;
    QSet<int> whole_lines_;
    QList<core::highlighting::LineInputs> line_inputs_; // of the analysis, by line
    std::array<QTextCharFormat, core::highlight_config::STYLE_COUNT> formats_;
    QTextBlock frontier_; // the next line of a whole re-colouring; invalid when none runs
    QTimer slice_timer_;
};

} // namespace edit_orvel::ui
