// The syntax highlighter on a control-file editor's document, fed by the editor's re-analysis.
#pragma once

#include "core/codes.h"
#include "ui/qcf_analysis.h"

#include <QHash>
#include <QSet>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTimer>

namespace edit_orvel::ui {

// Colours a control file line by line from the whole-text analysis of the last re-analysis;
// switched off for files that are not control files.
class QcfHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit QcfHighlighter(QTextDocument* document);

    // Renews the whole-text state (code map, whole-line keyword lines) from a fresh analysis
    // and re-colours the lines whose colouring it changes (none while inactive).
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

    // The character format of a style name of the style table (empty for an unknown one).
    QTextCharFormat format_for(const QString& style) const { return formats_.value(style); }

protected:
    void highlightBlock(const QString& text) override;

private:
    void build_formats();
    void recolour_everything();
    void colour_slice();

    bool active_ = true;
    bool suspended_ = false;
    bool uncoloured_ = false;        // lines went by uncoloured while suspended
    QList<QTextBlock> recoloured_;   // lines coloured since the last refresh
    bool too_many_recoloured_ = false;
    core::codes::CodeMap code_map_;
    QSet<int> whole_lines_;
    QHash<QString, QTextCharFormat> formats_;
    QTextBlock frontier_; // the next line of a whole re-colouring; invalid when none runs
    QTimer slice_timer_;
    bool slicing_ = false;
};

} // namespace edit_orvel::ui
