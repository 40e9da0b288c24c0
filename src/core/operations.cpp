// The single-value edit that rewrites one token and keeps every other column in place.
#include "core/operations.h"

#include "core/text.h"

#include <algorithm>

namespace edit_orvel::core::operations {

QString replace_token_in_place(const QString& line, qsizetype token_index, const QString& replacement)
{
    const QList<text::TokenSpan> spans = text::token_spans(line);
    if (token_index < 0 || token_index >= spans.size())
        return line;
    const text::TokenSpan old = spans[token_index];
    const qsizetype w = old.length;
    const qsizetype r = replacement.size();
    const QString right = line.mid(old.end());

    if (r <= w) {
        // Right-aligned in the old width: nothing else moves.
        QString padded = QString(w - r, QLatin1Char(' ')) + replacement;
        return line.left(old.start) + padded + right;
    }

    // Longer: eat blanks on the left, keeping one separator unless this is token 0, so
    // that the right end stays put; only what cannot be absorbed pushes the rest right.
    qsizetype blanks = 0;
    for (qsizetype i = old.start - 1; i >= 0 && line[i].isSpace(); --i)
        ++blanks;
    const qsizetype allowance = token_index == 0 ? blanks : std::max<qsizetype>(0, blanks - 1);
    const qsizetype eaten = std::min(r - w, allowance);
    return line.left(old.start - eaten) + replacement + right;
}

} // namespace edit_orvel::core::operations
