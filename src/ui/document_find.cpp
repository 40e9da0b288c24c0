// Searching and replacing in one editor's document: what the find window asks for, done here.
#include "ui/document_find.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <optional>

namespace edit_orvel::ui::document_find {

namespace fr = core::find_replace;

namespace {

// An empty text, or an expression that does not compile: the status to show, or nothing.
std::optional<QString> refusal(const FindRequest& request)
{
    if (!request.options.regular_expression)
        return std::nullopt;
    const QRegularExpression re = fr::expression(request.find_text, request.options);
    if (re.isValid())
        return std::nullopt;
    return fr::invalid_expression_message(re);
}

QTextCursor search(QTextDocument* doc, const QTextCursor& from, const FindRequest& request, bool backward)
{
    QTextDocument::FindFlags flags;
    if (backward)
        flags |= QTextDocument::FindBackward;
    if (request.options.whole_word)
        flags |= QTextDocument::FindWholeWords;
    if (request.options.regular_expression)
        return doc->find(fr::expression(request.find_text, request.options), from, flags);
    if (request.options.match_case)
        flags |= QTextDocument::FindCaseSensitively;
    return doc->find(request.find_text, from, flags);
}

// Whether the text a cursor selects already reads as `replacement`, so that putting the
// replacement in would change nothing but the modified mark and the undo stack.
bool reads_as(const QTextCursor& found, const QString& replacement)
{
    return found.selectedText() == replacement;
}

} // namespace

FindOutcome find_next(QPlainTextEdit& editor, const FindRequest& request, bool backward)
{
    if (request.find_text.isEmpty())
        return {};
    if (std::optional<QString> error = refusal(request))
        return {false, 0, *error};
    QTextCursor found = search(editor.document(), editor.textCursor(), request, backward);
    if (found.isNull()) {
        // Wrap around: once more from the start (or the end) of the document.
        QTextCursor edge(editor.document());
        edge.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        editor.setTextCursor(edge);
        found = search(editor.document(), edge, request, backward);
    }
    if (found.isNull())
        return {false, 0, fr::PHRASE_NOT_FOUND};
    editor.setTextCursor(found);
    editor.ensureCursorVisible();
    return {true, 0, QString()};
}

FindOutcome replace_one(QPlainTextEdit& editor, const FindRequest& request)
{
    if (request.find_text.isEmpty())
        return {};
    if (std::optional<QString> error = refusal(request))
        return {false, 0, *error};
    int replaced = 0;
    QTextCursor selection = editor.textCursor();
    if (fr::selection_is_match(selection.selectedText(), request.find_text, request.options)
        && !reads_as(selection, request.replacement)) {
        selection.insertText(request.replacement);
        editor.setTextCursor(selection);
        replaced = 1;
    }
    FindOutcome next = find_next(editor, request);
    next.replacements = replaced;
    return next;
}

FindOutcome replace_all(QPlainTextEdit& editor, const FindRequest& request, bool in_selection)
{
    if (request.find_text.isEmpty())
        return {};
    QTextDocument* doc = editor.document();
    int start = 0;
    int end = doc->characterCount() - 1;
    if (in_selection) {
        const QTextCursor selection = editor.textCursor();
        if (!selection.hasSelection())
            return {false, 0, fr::NOTHING_SELECTED};
        start = selection.selectionStart();
        end = selection.selectionEnd();
    }
    if (std::optional<QString> error = refusal(request))
        return {false, 0, *error};
    // The marker moves with the text, so it keeps marking the range's end while the
    // replacements change the length before it.
    QTextCursor marker(doc);
    marker.setPosition(end);

    int count = 0;
    int matches = 0;
    QTextCursor block(doc);
    block.beginEditBlock();
    QTextCursor from(doc);
    from.setPosition(start);
    while (from.position() <= marker.position()) {
        QTextCursor found = search(doc, from, request, false);
        if (found.isNull() || found.selectionEnd() > marker.position())
            break;
        ++matches;
        const bool empty = !found.hasSelection();
        // A match that already reads as its replacement is left alone: replacing it would
        // mark the tab modified with nothing changed.
        if (!reads_as(found, request.replacement)) {
            found.insertText(request.replacement);
            ++count;
        }
        // Inserted text is never searched again; an empty match moves on one character.
        const int next = found.selectionEnd() + (empty ? 1 : 0);
        if (next > doc->characterCount() - 1)
            break;
        from.setPosition(next);
    }
    block.endEditBlock();
    if (matches > 0 && count == 0)
        return {true, 0, fr::NOTHING_TO_CHANGE};
    return {count > 0, count, fr::replacements_made_message(count)};
}

} // namespace edit_orvel::ui::document_find
