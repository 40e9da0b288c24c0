// The colouring's plain data: colour tables, styles, keyword lists, comment markers, blocks.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace edit_orvel::core::highlight_config {

// Every style a span can carry, in the order of the style table, then `Code`: a refinement
// code whose colour (fixed, free or linked) the highlighter decides from the code map.
enum class Style : quint8 {
    Default,
    Number,
    Keyword1,
    Keyword2,
    Keyword3,
    Keyword4,
    Operator,
    CommentArrow,
    CommentDash,
    Comment,
    Annotation,
    Genr,
    Symm,
    Comm,
    Msym,
    CommandsBlock,
    HashTail,
    CodeFixed,
    CodeFree,
    CodeLinked,
    Code,
};
inline constexpr int STYLE_COUNT = int(Style::Code) + 1;

// The style's own name ("keyword1", "comment_arrow", ..., "code").
QString style_name(Style style);
// The style of a name, or nothing for a name no style has.
std::optional<Style> style_named(QStringView name);

// One entry of the style table: a style with its colour keys and its weight and slant.
struct StyleColors {
    Style style = Style::Default;
    QString foreground;                // key into the colour table
    std::optional<QString> background; // key into the colour table, or none
    bool bold = false;
    bool italic = false;
};

// One comment marker and the style of the stretch it claims.
struct CommentMarker {
    QString marker;
    Style style = Style::Comment;
};

// One multi-line block kind: the word that opens it, the word that closes it, its style.
struct BlockKind {
    QString open_word;
    QString close_word;
    Style style = Style::CommandsBlock;
};

// Inside a stretch of `style`, tokens that are words of these groups keep their own style.
struct Nesting {
    Style style = Style::Default;
    QList<Style> groups; // keyword groups, named by their style, tried in this order
};

// Colour tables, key -> "RRGGBB" (no "#").
const QHash<QString, QString>& COLORS();
const QHash<QString, QString>& DARK_COLORS();
// The dark table for "dark", the light table for anything else.
const QHash<QString, QString>& colors(const QString& scheme);

// Every style but `Code` with its colours, in the order of the enum, so that a style indexes
// its own entry; text that no span covers keeps the editor's own colour.
const QList<StyleColors>& STYLE_COLORS();

const QStringList& KEYWORD1_WORDS();
const QStringList& LINE_TAIL_KEYWORDS();
const QStringList& KEYWORD1_LINE_PREFIXES();
const QStringList& KEYWORD2_WORDS();
const QStringList& KEYWORD3_WORDS();
// The phase command keywords, then the global ones of every instrument type, each word once,
// then the magnetic-only switch in its three spellings.
const QStringList& KEYWORD4_WORDS();
// Compared without case; a token counts only when it is longer than the prefix.
const QStringList& KEYWORD4_PREFIXES();
// Searched without case in an annotation's text.
const QStringList& BACK_FILLED_ANNOTATIONS();
// In this order: the long arrow before "!--" before "!".
const QList<CommentMarker>& COMMENT_MARKERS();
const QList<BlockKind>& BLOCKS();
const QList<Nesting>& NESTING();

// The style a refinement code's span carries; the highlighter picks fixed, free or linked.
inline constexpr Style CODE = Style::Code;

} // namespace edit_orvel::core::highlight_config
