// The toolkit-free rules of find and replace: options, expressions, what counts as a match.
#include "core/find_replace.h"

namespace edit_orvel::core::find_replace {

// Compiles the find text under the search options, judges whether a selection matches it, and
// words two of the messages.
QRegularExpression expression(const QString& find_text, const SearchOptions& options)
{
    QRegularExpression re(find_text);
    if (!options.match_case)
        re.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
    return re;
}

QString invalid_expression_message(const QRegularExpression& re)
{
    return QStringLiteral("Invalid regular expression: %1").arg(re.errorString());
}

bool selection_is_match(const QString& selection, const QString& find_text, const SearchOptions& options)
{
    if (selection.isEmpty())
        return false;
    if (!options.regular_expression)
        return selection.compare(find_text, options.match_case ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
    const QRegularExpression plain = expression(find_text, options);
    // The bare pattern is checked before wrapping, which can hide an error: a)|(b is invalid
    // alone, yet its parentheses pair up inside the group anchoredPattern adds.
    if (!plain.isValid())
        return false;
    // Anchored at both ends, the engine must try further alternatives: a|ab on the selection ab
    // would otherwise stop at a.
    QRegularExpression whole(QRegularExpression::anchoredPattern(find_text), plain.patternOptions());
    return whole.match(selection).hasMatch();
}

QString replacements_made_message(int count)
{
    return QStringLiteral("%1 replacement%2 made.").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace edit_orvel::core::find_replace
