// The control-file highlighter. The span rules of the colouring plug in at highlightBlock.
#include "ui/qcf_highlighter.h"

namespace edit_orvel::ui {

QcfHighlighter::QcfHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

void QcfHighlighter::refresh(const QcfAnalysis& analysis)
{
    Q_UNUSED(analysis);
    // No colouring rules yet, so there is nothing to re-colour: a whole-document
    // rehighlight would only cost time on large files.
}

void QcfHighlighter::retheme()
{
    if (active_)
        rehighlight();
}

void QcfHighlighter::set_active(bool active)
{
    if (active_ == active)
        return;
    active_ = active;
    rehighlight();
}

void QcfHighlighter::highlightBlock(const QString& text)
{
    Q_UNUSED(text);
    // Lines of a file that is not a control file carry no block state, so nothing that
    // reads the state (completion in command blocks) treats them as inside a block.
    if (!active_)
        setCurrentBlockState(0);
}

} // namespace edit_orvel::ui
