// The toolkit-free rules of find and replace: options, expressions, what counts as a match.
#pragma once

#include <QRegularExpression>
#include <QString>

namespace edit_orvel::core::find_replace {

// The three boxes of the find window.
struct SearchOptions {
    bool match_case = false;
    bool whole_word = false;
    bool regular_expression = false;
};

inline const QString PHRASE_NOT_FOUND = QStringLiteral("Phrase not found.");
inline const QString NOTHING_SELECTED = QStringLiteral("Nothing selected.");
// Replace All where every match already reads as its replacement.
inline const QString NOTHING_TO_CHANGE = QStringLiteral("Nothing to change");

// The find text as an expression: case-insensitive unless Match case is on. Test isValid().
QRegularExpression expression(const QString& find_text, const SearchOptions& options);
// "Invalid regular expression: %s" with the expression's own error text.
QString invalid_expression_message(const QRegularExpression& re);

// Whether a selection is a match of the find text: equal to it (without case unless Match
// case is on), or, for an expression, matched by it from its first to its last character.
// An empty selection never is.
bool selection_is_match(const QString& selection, const QString& find_text, const SearchOptions& options);

// "%d replacement%s made.": singular for one, plural for every other count.
QString replacements_made_message(int count);

} // namespace edit_orvel::core::find_replace
