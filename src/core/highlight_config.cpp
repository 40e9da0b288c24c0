// The colouring's plain data: colour tables, styles, keyword lists, comment markers, blocks.
#include "core/highlight_config.h"

#include "core/global_commands.h"
#include "core/phase_commands.h"

namespace edit_orvel::core::highlight_config {

namespace {

// The refinement-command keywords of a phase block and of every kind of global zone, in
// the command-lines module's table order, each word once.
const QStringList& command_keywords()
{
    // Built once, on the first call; later calls return the same list. A word found in several
    // groups keeps the place of its first one, so the order of the groups below matters.
    static const QStringList words = [] {
        QStringList all;
        for (const QStringList* group : {&phase_commands::MANAGED_GROUPS, &global_commands::SHARED_GROUPS,
                                         &global_commands::CW_GROUPS, &global_commands::TOF_GROUPS})
            for (const QString& w : *group)
                if (!all.contains(w))
                    all.append(w);
        return all;
    }();
    return words;
}

} // namespace

// The keys are plain strings that STYLE_COLORS() refers to, so the compiler can't catch a misspelt
// one. This table and the dark one hold the same keys; a key added to one belongs in the other
// too.
const QHash<QString, QString>& COLORS()
{
    static const QHash<QString, QString> table = {
        {"default", "000000"},          {"number", "9B2D8C"},
        {"keyword1", "007800"},         {"keyword2", "7B2D8E"},
        {"keyword3_fg", "007800"},      {"keyword3_bg", "EFF6FC"},
        {"keyword4", "A61B1B"},         {"operator", "CC0000"},
        {"comment_arrow_fg", "7B2D8E"}, {"comment_arrow_bg", "F6EFFA"},
        {"comment_dash_fg", "676767"},  {"comment_fg", "1F6FB4"},
        {"comment_bg", "EFF6FC"},       {"annotation_fg", "0B783A"},
        {"genr_fg", "007800"},          {"symm_fg", "007800"},
        {"comm_fg", "A61B1B"},          {"msym_fg", "007800"},
        {"commands_block", "D40000"},   {"hash_tail_fg", "007800"},
        {"hash_tail_bg", "DFF5E1"},     {"code_fixed", "666666"},
        {"code_free", "1B7541"},        {"code_linked", "CC0000"},
    };
    return table;
}

const QHash<QString, QString>& DARK_COLORS()
{
    static const QHash<QString, QString> table = {
        {"default", "E6EAF0"},          {"number", "DB83CF"},
        {"keyword1", "79D879"},         {"keyword2", "CA89D9"},
        {"keyword3_fg", "79D879"},      {"keyword3_bg", "1E2C38"},
        {"keyword4", "DD8B8B"},         {"operator", "DD8B8B"},
        {"comment_arrow_fg", "C47BD5"}, {"comment_arrow_bg", "2F1E38"},
        {"comment_dash_fg", "9BA1AA"},  {"comment_fg", "79ACD8"},
        {"comment_bg", "1E2C38"},       {"annotation_fg", "79D8A2"},
        {"genr_fg", "79D879"},          {"symm_fg", "79D879"},
        {"comm_fg", "DD8B8B"},          {"msym_fg", "79D879"},
        {"commands_block", "DD8B8B"},   {"hash_tail_fg", "79D879"},
        {"hash_tail_bg", "1E3821"},     {"code_fixed", "9CA2AA"},
        {"code_free", "79D8A1"},        {"code_linked", "DD8B8B"},
    };
    return table;
}

const QHash<QString, QString>& colors(const QString& scheme)
{
    // The comparison is case-sensitive: "Dark" gets the light table.
    return scheme == QLatin1String("dark") ? DARK_COLORS() : COLORS();
}

namespace {

// The names of the styles, in the order of the enum.
constexpr const char* STYLE_NAMES[STYLE_COUNT] = {
    "default",   "number",   "keyword1", "keyword2",       "keyword3",  "keyword4",   "operator",
    "comment_arrow", "comment_dash", "comment", "annotation", "genr",   "symm",       "comm",
    "msym",      "commands_block", "hash_tail", "code_fixed", "code_free", "code_linked", "code",
};

} // namespace

QString style_name(Style style)
{
    // The enum value is the index, so a new style needs its name at the same position in
    // STYLE_NAMES.
    return QString::fromLatin1(STYLE_NAMES[int(style)]);
}

std::optional<Style> style_named(QStringView name)
{
    // Exact, case-sensitive match on style names, not colour keys: "keyword3" is found,
    // "keyword3_fg" is not.
    for (int i = 0; i < STYLE_COUNT; ++i)
        if (name == QLatin1String(STYLE_NAMES[i]))
            return Style(i);
    return std::nullopt;
}

// The position of an entry must equal its enum value: Keyword3 is 4 and sits at index 4. `Code`
// has no entry, so it has to be resolved to CodeFixed, CodeFree or CodeLinked before indexing
// here.
const QList<StyleColors>& STYLE_COLORS()
{
    static const QList<StyleColors> table = {
        {Style::Default, "default", std::nullopt, false, false},
        {Style::Number, "number", std::nullopt, false, false},
        {Style::Keyword1, "keyword1", std::nullopt, true, false},
        {Style::Keyword2, "keyword2", std::nullopt, true, false},
        {Style::Keyword3, "keyword3_fg", QStringLiteral("keyword3_bg"), true, false},
        {Style::Keyword4, "keyword4", std::nullopt, true, false},
        {Style::Operator, "operator", std::nullopt, true, false},
        {Style::CommentArrow, "comment_arrow_fg", QStringLiteral("comment_arrow_bg"), true, false},
        {Style::CommentDash, "comment_dash_fg", std::nullopt, false, false},
        {Style::Comment, "comment_fg", QStringLiteral("comment_bg"), true, false},
        {Style::Annotation, "annotation_fg", std::nullopt, true, true},
        {Style::Genr, "genr_fg", std::nullopt, true, false},
        {Style::Symm, "symm_fg", std::nullopt, true, false},
        {Style::Comm, "comm_fg", std::nullopt, true, false},
        {Style::Msym, "msym_fg", std::nullopt, true, false},
        {Style::CommandsBlock, "commands_block", std::nullopt, true, false},
        {Style::HashTail, "hash_tail_fg", QStringLiteral("hash_tail_bg"), true, false},
        {Style::CodeFixed, "code_fixed", std::nullopt, false, false},
        {Style::CodeFree, "code_free", std::nullopt, false, false},
        {Style::CodeLinked, "code_linked", std::nullopt, true, false},
    };
    return table;
}

// Matched with case against whole tokens. "#" must stay in this list: nested stretches find it
// through this group and start their hash tail there, while ordinary stretches test for it
// directly.
const QStringList& KEYWORD1_WORDS()
{
    static const QStringList words = {"N_qc", "Q_coeff", "#", "VARY", "FIX", "DLIM", "reference_cell"};
    return words;
}

// In an ordinary stretch these colour everything from the word to the stretch's end as Keyword1.
// They are tested before KEYWORD1_WORDS(), so "N_qc", which is in both, takes the tail there but
// only itself inside a comment.
const QStringList& LINE_TAIL_KEYWORDS()
{
    static const QStringList words = {"generators", "N_qc"};
    return words;
}

// Compared with case against the start of the trimmed line; a match marks the whole line, not just
// the prefix.
const QStringList& KEYWORD1_LINE_PREFIXES()
{
    static const QStringList words = {"Transform to standard", "Parent Space Group", "Transform from Parent", "SHUB"};
    return words;
}

// The "-" and ":" keep these from being single tokens, so they are searched for in the text
// itself. The search only tries places holding an "M", so a word with another first letter would
// never be found.
const QStringList& KEYWORD2_WORDS()
{
    static const QStringList words = {"MagM0-Moment:", "Mcos-Msin-1:", "Mcos-Msin-2:",
                                      "Mcos-Msin-3:",  "Mcos-Msin-4:", "Mcos-Msin-:"};
    return words;
}

const QStringList& KEYWORD3_WORDS()
{
    static const QStringList words = {"Cell", "Info"};
    return words;
}

const QStringList& KEYWORD4_WORDS()
{
    static const QStringList words = [] {
        // Appending to this copy leaves the list in command_keywords() unchanged.
        QStringList all = command_keywords();
        // Token look-up is case-sensitive, so each accepted spelling is listed; "Mag_only" would
        // not match.
        all << "Mag_Only" << "mag_only" << "MAG_ONLY";
        return all;
    }();
    return words;
}

// Each prefix has to contain an underscore, because words without one are rejected before this
// list is tried. "x_1" matches, a bare "x_" does not.
const QStringList& KEYWORD4_PREFIXES()
{
    static const QStringList words = {"x_", "y_", "z_", "mx_", "my_", "mz_", "Mcos_", "Msin_"};
    return words;
}

// A phrase found after "<-" stretches the annotation back to the start of its stretch: "P 1 <-
// basis" is coloured from column 0 instead of 4.
const QStringList& BACK_FILLED_ANNOTATIONS()
{
    static const QStringList words = {"space group", "basis", "nonmagnetic"};
    return words;
}

// Matched with case at any position; the earliest marker claims the rest of the stretch, and at
// one position the longest wins, so "!-- x" is a CommentDash. A marker must not be empty, since
// its first character is read unchecked.
const QList<CommentMarker>& COMMENT_MARKERS()
{
    static const QList<CommentMarker> markers = {
        {"!------->", Style::CommentArrow}, {"!--", Style::CommentDash}, {"!", Style::Comment},
        {"<-", Style::Annotation},          {"Genr", Style::Genr},       {"SYMM", Style::Symm},
        {"BASR", Style::Symm},              {"BASI", Style::Symm},       {"COMM", Style::Comm},
        {"MSYM", Style::Msym},
    };
    return markers;
}

// An entry's index plus one is the state carried from line to line, 0 meaning no block, so
// "Commands" is state 1. An underscore in a word also matches blanks: "end commands" closes the
// block.
const QList<BlockKind>& BLOCKS()
{
    static const QList<BlockKind> blocks = {{"Commands", "End_Commands", Style::CommandsBlock}};
    return blocks;
}

// Only Keyword1, Keyword3 and Keyword4 have word sets for nesting; another group listed here would
// be skipped silently. The first group containing a token gives its style, and a style without an
// entry nests nothing.
const QList<Nesting>& NESTING()
{
    static const QList<Nesting> nesting = {
        {Style::Comment, {Style::Keyword1, Style::Keyword3}},
        {Style::CommentArrow, {Style::Keyword1, Style::Keyword3}},
        {Style::Comm, {Style::Keyword4}},
        {Style::CommandsBlock, {Style::Keyword1, Style::Keyword4}},
    };
    return nesting;
}

} // namespace edit_orvel::core::highlight_config
