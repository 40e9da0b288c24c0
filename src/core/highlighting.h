// The colouring's decisions: one line plus the state carried from the line before gives spans.
#pragma once

#include "core/codes.h"
#include "core/highlight_config.h"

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
    highlight_config::Style style = highlight_config::Style::Default; // or highlight_config::CODE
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

// The state spans_for_line hands to the next line, found without making the spans: the
// block states of a whole file are read this way.
int next_state(QStringView text, int state = 0, bool whole_line = false);

// What the colouring of one line reads beyond its own text and the state it is handed: which
// of its tokens are refinement codes, which of those carry a parameter number shared with
// another code, and whether the line is painted whole. Two analyses that give a line equal
// inputs colour it alike, so a line needs colouring again exactly when its inputs change.
struct LineInputs {
    quint64 codes = 0;      // bit k: token k is a code position (k below 64)
    quint64 linked = 0;     // bit k: that code is a number whose parameter number is shared
    quint64 wide_codes = 0; // a digest of the code positions from 64 on with their linked state; 0 for none
    bool whole_line = false;
    bool operator==(const LineInputs&) const = default;
};

// The inputs of every line of a text, in the room of one index a line and one record a line
// that has inputs: most lines have none, and a large file has tens of thousands of lines.
class LineInputTable {
public:
    LineInputTable() = default;
    explicit LineInputTable(qsizetype lines) : slots_(lines, 0) {}

    qsizetype size() const { return slots_.size(); }
    // The inputs of a line; none for a line past the last.
    LineInputs value(qsizetype line) const
    {
        if (line < 0 || line >= slots_.size() || slots_[line] == 0)
            return {};
        return inputs_[slots_[line] - 1];
    }
    LineInputs operator[](qsizetype line) const { return value(line); }
    // Room for this many lines with inputs.
    void reserve(qsizetype with_inputs) { inputs_.reserve(with_inputs); }
    // Sets a line's inputs; a line past the last is left alone.
    void set(qsizetype line, const LineInputs& inputs);

    // Equal when every line has the same inputs.
    friend bool operator==(const LineInputTable& a, const LineInputTable& b);

private:
    QList<quint32> slots_;      // per line: 0 for no inputs, else 1 + its record's position
    QList<LineInputs> inputs_;  // the records of the lines that have inputs
};

// The inputs of line `line_index` (0-based) with text `text` under a code map. Only the
// line's tokens count: a position beyond its last token colours nothing.
LineInputs line_inputs(QStringView text, int line_index, const codes::CodeMap& map, bool whole_line);

// The 0-based indices of the lines painted whole as keyword lines (symmetry-operator and
// Q_coeff runs up to the next comment line, and lines with a whole-line prefix).
QSet<int> keyword1_lines(const QStringList& lines);

// The completion vocabulary: command and keyword words and the closing word of every block,
// only words of letters, digits and underscores, sorted without regard to case.
QStringList autocomplete_words();

// Whether a word of the completion vocabulary is a keyword on its own, written exactly so
// (a command keyword or a block's closing word); the prefixes such as "x_" are not, since
// they only begin a keyword.
bool is_whole_keyword(QStringView word);

} // namespace edit_orvel::core::highlighting
