// The syntax highlighter on a control-file editor's document, fed by the editor's re-analysis.
#pragma once

#include "ui/qcf_analysis.h"

#include <QSyntaxHighlighter>

namespace edit_orvel::ui {

// Colours a control file line by line from the whole-text analysis of the last re-analysis;
// switched off for files that are not control files.
class QcfHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit QcfHighlighter(QTextDocument* document);

    // Renews the whole-text state from a fresh analysis and re-colours every line.
    void refresh(const QcfAnalysis& analysis);
    // Rebuilds the formats in the scheme now in force and re-colours every line.
    void retheme();
    // Switches colouring on or off; re-colours every line when it changes.
    void set_active(bool active);
    bool is_active() const { return active_; }

protected:
    void highlightBlock(const QString& text) override;

private:
    bool active_ = true;
};

} // namespace edit_orvel::ui
