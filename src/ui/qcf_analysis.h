// The whole-text analysis of a control-file editor: what its re-analysis hands the highlighter and the folds.
#pragma once

#include "core/codes.h"
#include "core/highlighting.h"
#include "core/structure.h"
#include "ui/panels/tree_nodes.h"
#include "ui/panels/tree_walk.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::ui {

// One re-analysis of an editor's whole text; valid for the text it was made from.
struct QcfAnalysis {
    QStringList lines;                       // the text split at line feeds
    QList<core::structure::Section> sections; // find_sections of the lines
    core::codes::CodeMap code_map;           // build_code_map of the lines
    QSet<int> keyword_lines;                 // lines the colouring paints whole as keywords
    QMap<int, int> fold_regions;             // header line -> last line of each foldable section
    // What each line's colouring reads from this analysis, one entry per line; the
    // highlighter colours again exactly the lines it coloured from other inputs.
    core::highlighting::LineInputTable line_inputs;
    // For a text of more lines than LAZY_COLOUR_LINES only: the block state each line hands
    // to the next, as the colouring gives it; the highlighter then colours lines only as
    // they are shown and takes every other line's state from here.
    QList<int> block_states;
    // The structure tree's children of the document's root, read from the lines with an
    // empty document key (the tree sets each item's); nothing when the reading failed.
    std::optional<QList<tree_nodes::NodePlan>> tree_plans;
    // The tree's walk of those nodes under the document key the analysis was asked for; none
    // when it was asked for none or has no nodes.
    std::optional<tree_walk::Walk> tree_walk;
};

// Texts of more lines than this are coloured as their lines come into view.
constexpr int LAZY_COLOUR_LINES = 20000;

// Whether analyse_text also reads the structure tree's nodes (tree_plans): switched on by a
// window that shows the tree, so that an editor nobody builds a tree for does not pay for it.
void set_reads_tree_nodes(bool on);
bool reads_tree_nodes();

// Analyses a whole text. Pure: it reads only its arguments, so it may run on any thread.
// `previous_plans` are the tree's nodes of the analysis before (of an earlier text of the
// same editor): the nodes that read the same share their storage with them
// (tree_nodes::share_unchanged). Under a non-empty `tree_key` (the document's key in the
// tree) the nodes' walk is made too.
QcfAnalysis analyse_text(const QString& text,
                         const std::optional<QList<tree_nodes::NodePlan>>& previous_plans = std::nullopt,
                         const QString& tree_key = QString());
// The same for a text already split at line feeds.
QcfAnalysis analyse_lines(QStringList lines,
                          const std::optional<QList<tree_nodes::NodePlan>>& previous_plans = std::nullopt,
                          const QString& tree_key = QString());
// The same without the tree's nodes, whatever reads_tree_nodes says: for a text whose nodes
// are read afterwards (read_tree_nodes).
QcfAnalysis analyse_text_without_tree(const QString& text);
// The tree's nodes of an analysis made without them, and their walk under `tree_key`; none
// when the reading fails. Pure, like the analysis.
struct TreeReading {
    QList<tree_nodes::NodePlan> plans;
    std::optional<tree_walk::Walk> walk;
};
std::optional<TreeReading> read_tree_nodes(const QcfAnalysis& analysis, const QString& tree_key);

} // namespace edit_orvel::ui
