// The single-value edit that rewrites one token and keeps every other column in place.
#pragma once

#include <QString>

namespace edit_orvel::core::operations {

// Replaces the token at 0-based `token_index` of `line`. A shorter replacement is
// right-aligned in the old width; a longer one eats blanks on its left (keeping one
// separator unless it is the first token) and pushes the rest only when none are left.
// An index past the last token gives the line back unchanged.
QString replace_token_in_place(const QString& line, qsizetype token_index, const QString& replacement);

} // namespace edit_orvel::core::operations
