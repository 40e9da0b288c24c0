// The colouring's decisions: one line plus the state carried from the line before gives spans.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace edit_orvel::core::highlighting {

// One coloured stretch of a line. Later spans overwrite earlier ones where they overlap.
struct Span {
    qsizetype start = 0;  // character index in the line
    qsizetype length = 0;
    QString style;        // a style name of the style table, or highlight_config::CODE
    bool operator==(const Span&) const = default;
};

// The spans of one line and the state handed to the next line: 0 outside every block,
// k inside the k-th block kind.
struct LineSpans {
    QList<Span> spans;
    int next_state = 0;
    bool operator==(const LineSpans&) const = default;
};

// Colours one line. `code_positions` are the whitespace-token indices of the line that hold
// refinement codes; `whole_line` paints the whole line as a keyword line. Linear in the
// line's length; never fails.
LineSpans spans_for_line(QStringView text, int state = 0, const QSet<int>& code_positions = {},
                         bool whole_line = false);

// The 0-based indices of the lines painted whole as keyword lines (symmetry-operator and
// Q_coeff runs up to the next comment line, and lines with a whole-line prefix).
QSet<int> keyword1_lines(const QStringList& lines);

// The completion vocabulary: command and keyword words and the closing word of every block,
// only words of letters, digits and underscores, sorted without regard to case.
QStringList autocomplete_words();

} // namespace edit_orvel::core::highlighting
