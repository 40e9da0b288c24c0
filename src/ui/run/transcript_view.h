// Appending received console text to a read-only transcript view.
#pragma once

#include <QString>

class QPlainTextEdit;

namespace edit_orvel::ui::run {

// Adds `text` at the end of `view`, which stays at its bottom when it was there. The view
// holds its lines without the last line feed: `held_line_feed` carries it to the front of
// the next text, so that the view never ends in an empty line. An empty text adds nothing.
void append_to_transcript(QPlainTextEdit* view, QString text, bool& held_line_feed);

} // namespace edit_orvel::ui::run
