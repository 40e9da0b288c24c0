#include "ui/run/transcript_view.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

namespace edit_orvel::ui::run {

void append_to_transcript(QPlainTextEdit* view, QString text, bool& held_line_feed)
{
    if (text.isEmpty())
        return;
    QScrollBar* bar = view->verticalScrollBar();
    const bool at_bottom = bar->value() >= bar->maximum();
    QTextCursor cursor(view->document());
    cursor.movePosition(QTextCursor::End);
    if (held_line_feed)
        text.prepend(QLatin1Char('\n'));
    held_line_feed = text.endsWith(QLatin1Char('\n'));
    if (held_line_feed)
        text.chop(1);
    cursor.insertText(text);
    if (at_bottom)
        bar->setValue(bar->maximum());
}

} // namespace edit_orvel::ui::run
