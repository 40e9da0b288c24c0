// The colouring's plain data: colour tables, styles, keyword lists, comment markers, blocks.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::highlight_config {

// One entry of the style table: a style name with its colour keys and its weight and slant.
struct StyleColors {
    QString style;
    QString foreground;                // key into the colour table
    std::optional<QString> background; // key into the colour table, or none
    bool bold = false;
    bool italic = false;
};

// One comment marker and the style of the stretch it claims.
struct CommentMarker {
    QString marker;
    QString style;
};

// One multi-line block kind: the word that opens it, the word that closes it, its style.
struct BlockKind {
    QString open_word;
    QString close_word;
    QString style;
};

// Inside a stretch of `style`, tokens that are words of these groups keep their own style.
struct Nesting {
    QString style;
    QStringList groups; // "keyword1", "keyword3", "keyword4", tried in this order
};

// Colour tables, key -> "RRGGBB" (no "#").
const QHash<QString, QString>& COLORS();
const QHash<QString, QString>& DARK_COLORS();
// The dark table for "dark", the light table for anything else.
const QHash<QString, QString>& colors(const QString& scheme);

// Every style with its colours; text that no span covers keeps the editor's own colour.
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
inline const QString CODE = QStringLiteral("code");

} // namespace edit_orvel::core::highlight_config
