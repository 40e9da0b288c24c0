// The colouring's span engine: lines with their states give the expected spans and states.
#include <gtest/gtest.h>

#include "core/highlight_config.h"
#include "core/command_lines.h"
#include "core/highlighting.h"

#include <QSet>
#include <random>

namespace test_highlighting {

namespace hl = edit_orvel::core::highlighting;
namespace cfg = edit_orvel::core::highlight_config;

namespace {

// An expected span, placed by the first occurrence of `anchor` in the line ("" is column 0).
// `length` -1 means the anchor's length, -2 up to the end of the line.
struct E {
    const char* anchor;
    int length;
    const char* style;
};
constexpr int WORD = -1;
constexpr int TO_END = -2;

struct Case {
    const char* name;
    const char* line;
    int state;
    QSet<int> codes;
    bool whole_line;
    std::vector<E> spans;
    int next_state;
};

std::string render(const QList<hl::Span>& spans)
{
    std::string out;
    for (const hl::Span& s : spans)
        out.append("{").append(std::to_string(s.start)).append(",").append(std::to_string(s.length)).append(",")
            .append(cfg::style_name(s.style).toStdString()).append("} ");
    return out;
}

QList<hl::Span> expected_spans(const QString& line, const std::vector<E>& spans)
{
    QList<hl::Span> out;
    for (const E& e : spans) {
        const QString anchor = QString::fromUtf8(e.anchor);
        const qsizetype start = anchor.isEmpty() ? 0 : line.indexOf(anchor);
        EXPECT_GE(start, 0) << "anchor " << e.anchor << " not in line";
        const qsizetype length = e.length == WORD ? anchor.size() : e.length == TO_END ? line.size() - start : e.length;
        const std::optional<cfg::Style> style = cfg::style_named(QString::fromUtf8(e.style));
        EXPECT_TRUE(style.has_value()) << "no style named " << e.style;
        out.append(hl::Span{start, length, style.value_or(cfg::Style::Default)});
    }
    return out;
}

const std::vector<Case> CASES = {
    // Comment markers: the earliest claims the rest; the longest wins at one position.
    {"arrow comment keeps Cell and turns # into a tail", "!-------> Cell # x", 0, {}, false,
     {{"", TO_END, "comment_arrow"}, {"Cell", WORD, "keyword3"}, {"#", TO_END, "hash_tail"}}, 0},
    {"dash comment is plain grey and nests nothing", "!-- Cell VARY 12", 0, {}, false,
     {{"", TO_END, "comment_dash"}}, 0},
    {"comment keeps keyword1 words", "!  comment VARY", 0, {}, false,
     {{"", TO_END, "comment"}, {"VARY", WORD, "keyword1"}}, 0},
    {"comment content ends before trailing blanks", "! note   ", 0, {}, false,
     {{"", 6, "comment"}}, 0},
    {"text before a comment is ordinary text", "  1.5 xyz ! Info", 0, {}, false,
     {{"1.5", WORD, "number"}, {"xyz", WORD, "keyword4"}, {"!", TO_END, "comment"}, {"Info", WORD, "keyword3"}}, 0},
    {"earliest marker claims: a later arrow is inside the comment", "x ! a <- b", 0, {}, false,
     {{"!", TO_END, "comment"}}, 0},
    {"annotation with a back-filled phrase starts at the line's start", "1.0 Fm-3m <- Space group", 0, {}, false,
     {{"", TO_END, "annotation"}}, 0},
    {"annotation without such a phrase starts at its marker", "1.0 x <- note", 0, {0}, false,
     {{"1.0", WORD, "number"}, {"<-", TO_END, "annotation"}}, 0},
    {"SYMM claims its line and nests nothing", "SYMM x,y,z VARY", 0, {}, false,
     {{"", TO_END, "symm"}}, 0},
    {"COMM nests keyword4 words only", "COMM xyz VARY", 0, {}, false,
     {{"", TO_END, "comm"}, {"xyz", WORD, "keyword4"}}, 0},
    {"marker inside a word still claims", "xGenr 1", 0, {}, false,
     {{"Genr", TO_END, "genr"}}, 0},

    // Keywords, operators and numbers of ordinary text.
    {"command line colours its verb, keywords, b and the operator", "VARY xyz b / x_O26", 0, {}, false,
     {{"VARY", WORD, "keyword1"}, {"xyz", WORD, "keyword4"}, {"b", WORD, "keyword4"}, {"/", WORD, "operator"},
      {"x_O26", WORD, "keyword4"}}, 0},
    {"b and / stay plain without VARY or FIX", "b / xyz", 0, {}, false,
     {{"xyz", WORD, "keyword4"}}, 0},
    {"VARY inside a word is no command verb", "VARYx b", 0, {}, false, {}, 0},
    {"FIX also enables b", "FIX b", 0, {}, false, {{"FIX", WORD, "keyword1"}, {"b", WORD, "keyword4"}}, 0},
    {"prefix keywords in capitals, the bare prefix not", "X_O26 MY_FE1 x_", 0, {}, false,
     {{"X_O26", WORD, "keyword4"}, {"MY_FE1", WORD, "keyword4"}}, 0},
    {"keyword1 and keyword3 words", "DLIM reference_cell Info", 0, {}, false,
     {{"DLIM", WORD, "keyword1"}, {"reference_cell", WORD, "keyword1"}, {"Info", WORD, "keyword3"}}, 0},
    {"words compare with case", "vary Dlim info", 0, {}, false, {}, 0},
    {"line-tail keyword paints to the end and stops", "N_qc 3 4 MagM0-Moment:", 0, {}, false,
     {{"N_qc", TO_END, "keyword1"}}, 0},
    {"generators paints the tail after earlier numbers", "2 generators x 1", 0, {}, false,
     {{"2", WORD, "number"}, {"generators", TO_END, "keyword1"}}, 0},
    {"keyword2 word after its numbers", "MagM0-Moment: 1.0 -2.5E-3", 0, {}, false,
     {{"1.0", WORD, "number"}, {"-2.5E-3", WORD, "number"}, {"MagM0-Moment:", WORD, "keyword2"}}, 0},
    {"keyword2 only as a whole word", "xMcos-Msin-1:", 0, {}, false, {{"-1", WORD, "number"}}, 0},
    {"hash: keyword2 before it, a tail after, nothing more", "Mcos-Msin-1: # Mcos-Msin-2:", 0, {}, false,
     {{"-1", WORD, "number"}, {"Mcos-Msin-1:", WORD, "keyword2"}, {"#", TO_END, "hash_tail"}}, 0},

    // Refinement codes: only on lines without block words and comment markers.
    {"codes at the given token positions", "  0.123  11.00  0.00", 0, {1, 2}, false,
     {{"11.00", WORD, "code"}, {"0.00", WORD, "code"}, {"0.123", WORD, "number"}}, 0},
    {"a code position that is no number is not a code", "  1.0  abc", 0, {1}, false,
     {{"1.0", WORD, "number"}}, 0},
    {"codes on a line with a comment show as numbers", "  0.123  11.00 ! c", 0, {1}, false,
     {{"0.123", WORD, "number"}, {"11.00", WORD, "number"}, {"!", TO_END, "comment"}}, 0},

    // The commands block: opened only by a Commands line, closed by the closing word.
    {"Commands line opens the block", "Commands", 0, {}, false, {{"", TO_END, "commands_block"}}, 1},
    {"indented Commands line in any case", "  commands  ", 0, {}, false, {{"commands", WORD, "commands_block"}}, 1},
    {"a comment mentioning commands opens nothing", "! Commands for phase 1", 0, {}, false,
     {{"", TO_END, "comment"}}, 0},
    {"Commands with a comment after it opens nothing", "Commands ! note", 0, {}, false,
     {{"!", TO_END, "comment"}}, 0},
    {"a sentence with the word opens nothing", "Refine commands 2", 0, {}, false, {{"2", WORD, "number"}}, 0},
    {"closing words outside a block are ordinary text", "End_Commands", 0, {}, false, {}, 0},
    {"COMM inside a closing word in capitals still claims", "END COMMANDS", 0, {}, false,
     {{"COMM", TO_END, "comm"}}, 0},
    {"block body: whole line with keywords standing out", "VARY xyz b # x", 1, {}, false,
     {{"", TO_END, "commands_block"}, {"VARY", WORD, "keyword1"}, {"xyz", WORD, "keyword4"}, {"b", WORD, "keyword4"},
      {"#", TO_END, "hash_tail"}}, 1},
    {"block body ignores prefixes and codes", "  x_O26 1.00", 1, {1}, false,
     {{"", 12, "commands_block"}}, 1},
    {"blank line inside a block keeps the state", "   ", 1, {}, false, {}, 1},
    {"empty line inside a block keeps the state", "", 1, {}, false, {}, 1},
    {"END COMMANDS closes; the rest is ordinary text", "END COMMANDS 1.5 ! c", 1, {}, false,
     {{"", 12, "commands_block"}, {"1.5", WORD, "number"}, {"!", TO_END, "comment"}}, 0},
    {"closing word with several underscores", "  end__Commands", 1, {}, false, {{"", TO_END, "commands_block"}}, 0},
    {"closing word inside a longer word does not close", "End_Commands_x", 1, {}, false,
     {{"", TO_END, "commands_block"}}, 1},
    {"whole-line keyword line ends a block", "Q_coeff", 1, {}, true, {{"", TO_END, "keyword1"}}, 0},
    {"whole-line line without content", "   ", 0, {}, true, {}, 0},
    {"empty line outside", "", 0, {}, false, {}, 0},
};

class SpansForLine : public ::testing::TestWithParam<Case> {};

TEST_P(SpansForLine, GivesSpansAndState)
{
    const Case& c = GetParam();
    const QString line = QString::fromUtf8(c.line);
    const hl::LineSpans got = hl::spans_for_line(line, c.state, c.codes, c.whole_line);
    const QList<hl::Span> want = expected_spans(line, c.spans);
    EXPECT_EQ(render(got.spans), render(want)) << c.name;
    EXPECT_EQ(got.next_state, c.next_state) << c.name;
    EXPECT_EQ(hl::next_state(line, c.state, c.whole_line), c.next_state) << c.name << ": the state read alone";
}

INSTANTIATE_TEST_SUITE_P(Lines, SpansForLine, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& row) { return "case_" + std::to_string(row.index); });

TEST(SpansForLine, StatesCarryABlockAcrossLines)
{
    const QStringList lines = {"Quartz", "Commands", "VARY xyz", "", "FIX b", "End_Commands", "VARY xyz"};
    const QList<int> expected_states = {0, 1, 1, 1, 1, 0, 0};
    int state = 0;
    for (int i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(hl::next_state(lines[i], state), expected_states[i]) << "read alone, after line " << i;
        state = hl::spans_for_line(lines[i], state).next_state;
        EXPECT_EQ(state, expected_states[i]) << "after line " << i;
    }
    // After the block, "b" without a verb on its line is no keyword again.
    EXPECT_TRUE(hl::spans_for_line(QStringLiteral("b 1"), 0).spans.size() == 1);
}

// The state read alone is the colouring's own, line after line, over lines made of the pieces
// that open, close and fill a block in every order (a fixed seed: the same lines each run).
TEST(SpansForLine, TheStateReadAloneIsTheColouringsOnLinesOfEveryShape)
{
    const QStringList pieces = {"Commands", "End_Commands", "end__commands", "END COMMANDS", "commands", "End_Commands_x",
                                " ", "  ", "\t", "!", "! note", "#", "VARY", "xyz", "1.0", "COMM", "Q_coeff", ""};
    std::mt19937 random(20261216);
    int state = 0;
    for (int line = 0; line < 4000; ++line) {
        QString text;
        const int count = int(random() % 5);
        for (int k = 0; k < count; ++k)
            text += pieces[int(random() % pieces.size())] + (random() % 2 ? QStringLiteral(" ") : QString());
        const bool whole = random() % 17 == 0;
        const int want = hl::spans_for_line(text, state, {}, whole).next_state;
        ASSERT_EQ(hl::next_state(text, state, whole), want) << "line " << line << ": \"" << text.toStdString() << "\" in state " << state;
        state = want;
    }
}

TEST(Keyword1Lines, RunsFromSymmetryAndQcoeffUpToTheNextComment)
{
    const QStringList lines = {
        "Transform to standard: a,b,c", // 0 prefix
        "x",                            // 1
        "! Symmetry operators",         // 2 opens a run
        "SYMM x,y,z",                   // 3
        "",                             // 4 blank lines inside a run count
        "! next",                       // 5 ends the run, not marked
        "Q_coeff",                      // 6 opens
        "1 2 3",                        // 7
        "!",                            // 8 ends
        "! Symmetry operatorsX",        // 9 a longer word does not open
        "  Q_coeff  ",                  // 10 opens after stripping
        "SHUB 1",                       // 11 prefix and run
        "!Symmetry operators: 3",       // 12 opens
        "abc",                          // 13
        "q_coeff",                      // with case: no
    };
    const QSet<int> expected = {0, 2, 3, 4, 6, 7, 10, 11, 12, 13, 14};
    QSet<int> got = hl::keyword1_lines(lines);
    // Line 14 is inside the run opened at line 12, so it is marked although not a keyword.
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(hl::keyword1_lines({"q_coeff", "1"}).isEmpty());
    EXPECT_TRUE(hl::keyword1_lines({"parent space group"}).isEmpty());
}

TEST(AutocompleteWords, AreThe56WordsSortedWithoutCase)
{
    const QStringList words = hl::autocomplete_words();
    const QStringList expected = {
        "add_back", "b", "backgd", "bov", "Boveralls", "cell", "Cells", "Cp", "DLIM", "dtt1", "dtt1t", "dtt2",
        "dtt2t", "dtt_1overd", "End_Commands", "FIX", "Gsize", "gsz", "MAG_ONLY", "mag_only", "Mag_Only",
        "Mcos_", "McosMsin", "Microabs", "Msin_", "mx_", "mxmymz", "my_", "mz_", "N_qc", "P0", "Q_coeff",
        "ratio", "reference_cell", "scale", "Scale_Factors", "sycos", "sysin", "Tau", "Ustrain", "uu", "VARY",
        "vv", "width", "ww", "x_", "xcross", "Xstrain", "xx", "xyz", "y_", "Ysize", "yy", "z_", "zero", "Zt",
    };
    ASSERT_EQ(words.size(), 56);
    // Words that differ only in case may stand in any order among themselves.
    for (int i = 0; i < words.size(); ++i)
        EXPECT_EQ(words[i].toLower(), expected[i].toLower()) << i;
    EXPECT_EQ(QSet<QString>(words.begin(), words.end()), QSet<QString>(expected.begin(), expected.end()));
    EXPECT_FALSE(words.contains("#"));
}

TEST(HighlightConfig, SchemesAndStylesAreComplete)
{
    EXPECT_EQ(cfg::COLORS().size(), 24);
    EXPECT_EQ(cfg::DARK_COLORS().size(), 24);
    EXPECT_EQ(&cfg::colors("dark"), &cfg::DARK_COLORS());
    EXPECT_EQ(&cfg::colors("light"), &cfg::COLORS());
    EXPECT_EQ(&cfg::colors("anything"), &cfg::COLORS());
    EXPECT_EQ(cfg::KEYWORD4_WORDS().size(), 41);
    // Every style's colour keys exist in both tables.
    for (const cfg::StyleColors& s : cfg::STYLE_COLORS()) {
        EXPECT_TRUE(cfg::COLORS().contains(s.foreground)) << cfg::style_name(s.style).toStdString();
        EXPECT_TRUE(cfg::DARK_COLORS().contains(s.foreground)) << cfg::style_name(s.style).toStdString();
        if (s.background) {
            EXPECT_TRUE(cfg::COLORS().contains(*s.background)) << cfg::style_name(s.style).toStdString();
            EXPECT_TRUE(cfg::DARK_COLORS().contains(*s.background)) << cfg::style_name(s.style).toStdString();
        }
    }
}

// A token that reads as a number is coloured as one without a look-up in the word lists: no
// word of them may read as a number.
TEST(SpansForLine, EveryKeywordIsColouredAsItsKeywordNotAsANumber)
{
    for (const QStringList* words : {&cfg::KEYWORD1_WORDS(), &cfg::LINE_TAIL_KEYWORDS(), &cfg::KEYWORD3_WORDS(),
                                     &cfg::KEYWORD4_WORDS()})
        for (const QString& word : *words) {
            SCOPED_TRACE(word.toStdString());
            const QString line = QStringLiteral("VARY ") + word;
            const hl::LineSpans result = hl::spans_for_line(line);
            bool covered = false;
            for (const hl::Span& span : result.spans)
                if (span.start <= 5 && span.start + span.length > 5) {
                    covered = true;
                    EXPECT_NE(span.style, cfg::Style::Number);
                }
            EXPECT_TRUE(covered);
        }
}

TEST(SpansForLine, OpensABlockExactlyOnTheCommandLinesOfTheCommandModule)
{
    for (const char* line : {"Commands", "  COMMANDS\t", "commands  ", "Commands ! x", "! Commands", "Commands2",
                             "End_Commands", "the commands", ""}) {
        const QString text = QString::fromUtf8(line);
        const bool model = edit_orvel::core::command_lines::COMMANDS_RE.match(text.trimmed()).hasMatch();
        EXPECT_EQ(hl::spans_for_line(text, 0).next_state == 1, model) << line;
    }
}

} // namespace

namespace {

TEST(HighlightConfig, StyleNamesRoundTripAndIndexTheStyleTable)
{
    for (int i = 0; i < cfg::STYLE_COUNT; ++i) {
        const auto style = cfg::Style(i);
        EXPECT_EQ(cfg::style_named(cfg::style_name(style)), style) << i;
    }
    EXPECT_EQ(cfg::style_name(cfg::CODE), "code");
    EXPECT_EQ(cfg::style_named(u"comment_arrow"), cfg::Style::CommentArrow);
    EXPECT_FALSE(cfg::style_named(u"Keyword1").has_value());
    EXPECT_FALSE(cfg::style_named(u"").has_value());
    // The highlighter keeps one format per style in an array indexed by the style, so the
    // table must hold every style but the code placeholder, each once.
    QSet<int> seen;
    for (const cfg::StyleColors& s : cfg::STYLE_COLORS())
        EXPECT_TRUE(seen.insert(int(s.style)) != seen.end());
    EXPECT_EQ(seen.size(), cfg::STYLE_COUNT - 1);
    EXPECT_FALSE(seen.contains(int(cfg::CODE)));
}

// Two values rows under code headers; parameter 2 is used twice, parameter 3 once.
const QStringList CODE_ROWS = {
    "!  Zero    Code    SyCos    Code",
    "  0.01000   21.00  0.00000    0.00",
    "!  Zero    Code    SyCos    Code",
    "  0.01000   22.00  0.00000   31.00",
};

hl::LineInputs inputs_of(const QStringList& lines, int line, bool whole = false)
{
    return hl::line_inputs(lines[line], line, edit_orvel::core::codes::build_code_map(lines), whole);
}

TEST(LineInputs, NameTheCodesAndWhichOfThemAreShared)
{
    const auto map = edit_orvel::core::codes::build_code_map(CODE_ROWS);
    EXPECT_TRUE(map.is_shared(2));
    EXPECT_FALSE(map.is_shared(3));
    EXPECT_FALSE(map.is_shared(7));

    // Tokens 1 and 3 are codes; only 21.00 shares its number (0.00 is fixed).
    EXPECT_EQ(inputs_of(CODE_ROWS, 1), (hl::LineInputs{0b1010, 0b0010, 0, false}));
    EXPECT_EQ(inputs_of(CODE_ROWS, 3), (hl::LineInputs{0b1010, 0b0010, 0, false}));
    // A comment line holds no codes; painted whole it says so.
    EXPECT_EQ(inputs_of(CODE_ROWS, 0), hl::LineInputs{});
    EXPECT_EQ(inputs_of(CODE_ROWS, 0, true), (hl::LineInputs{0, 0, 0, true}));
}

TEST(LineInputs, ChangeExactlyWhenTheLinesColouringChanges)
{
    const hl::LineInputs before = inputs_of(CODE_ROWS, 1);

    // Breaking the link on line 3 changes line 1, whose text stayed as it was.
    QStringList unlinked = CODE_ROWS;
    unlinked[3].replace("22.00", "41.00");
    EXPECT_NE(inputs_of(unlinked, 1), before);

    // A line added above only moves line 1: its inputs at the new index are the same.
    QStringList moved = CODE_ROWS;
    moved.prepend("! a note");
    EXPECT_EQ(inputs_of(moved, 2), before);

    // A header that names no codes any more takes the codes off the row below it.
    QStringList headerless = CODE_ROWS;
    headerless[0] = "!  Zero    SyCos";
    EXPECT_EQ(inputs_of(headerless, 1).codes, 0u);

    // A code position beyond the line's last token colours nothing and counts for nothing.
    const auto map = edit_orvel::core::codes::build_code_map(CODE_ROWS);
    EXPECT_EQ(hl::line_inputs(u"  0.01000   21.00", 1, map, false), (hl::LineInputs{0b0010, 0b0010, 0, false}));
}

TEST(WholeKeyword, OnlyAVocabularyWordWrittenOutExactlyIsWhole)
{
    struct C {
        const char* word;
        bool whole;
    };
    const C cases[] = {
        {"VARY", true},  {"FIX", true},   {"b", true},     {"Boveralls", true}, {"End_Commands", true},
        {"vary", false}, {"VAR", false},  {"x_", false},   {"Mcos_", false},    {"#", false},
        {"", false},     {"Cell", false}, {"x_O26", false},
    };
    for (const C& c : cases)
        EXPECT_EQ(hl::is_whole_keyword(QString::fromLatin1(c.word)), c.whole) << c.word;
    // Typed out, every word the list offers closes it, but for the prefixes that only begin one.
    for (const QString& w : hl::autocomplete_words())
        EXPECT_NE(hl::is_whole_keyword(w), cfg::KEYWORD4_PREFIXES().contains(w)) << w.toStdString();
}

} // namespace

} // namespace test_highlighting
