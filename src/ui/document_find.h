// Searching and replacing in one editor's document: what the find window asks for, done here.
#pragma once

#include "core/find_replace.h"

#include <QString>

class QPlainTextEdit;

namespace edit_orvel::ui::document_find {

// What the find window gathers: the texts and the three options.
struct FindRequest {
    QString find_text;
    QString replacement;
    core::find_replace::SearchOptions options;
};

// What a search or a replacement did. `status` is the find window's status line: empty
// after a match was found, else a sentence ("Phrase not found.", "3 replacements made.").
struct FindOutcome {
    bool found = false;
    int replacements = 0;
    QString status;
};

// Selects the next match after the caret (before it when `backward`), wrapping around the
// end of the document once. Without a match the caret is left at the edge it wrapped to.
FindOutcome find_next(QPlainTextEdit& editor, const FindRequest& request, bool backward = false);
// Replaces the selection when it is a match that differs from the replacement (one undo
// step), then finds the next match.
FindOutcome replace_one(QPlainTextEdit& editor, const FindRequest& request);
// Replaces every match in the document, or within the selection, as one undo step;
// inserted text is never searched again. Matches that already read as the replacement are
// left alone; when every one does, nothing is marked and the status is "Nothing to change".
FindOutcome replace_all(QPlainTextEdit& editor, const FindRequest& request, bool in_selection = false);

} // namespace edit_orvel::ui::document_find
