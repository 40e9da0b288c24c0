// The whole-text analysis of a control file.
#include "ui/qcf_analysis.h"

#include "core/folding.h"
#include "core/text.h"

#include <atomic>
#include <exception>
#include <future>

namespace edit_orvel::ui {

namespace {
std::atomic<bool> tree_nodes_wanted{false};
// The state each line hands to the next, from the first line's state 0 on.
QList<int> block_states_of(const QStringList& lines, const QSet<int>& whole_lines)
{
    QList<int> out;
    out.reserve(lines.size());
    int state = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool whole = whole_lines.contains(int(i));
        state = core::highlighting::next_state(lines[i], state, whole);
        out.append(state);
    }
    return out;
}

} // namespace

void set_reads_tree_nodes(bool on)
{
    tree_nodes_wanted.store(on);
}

bool reads_tree_nodes()
{
    return tree_nodes_wanted.load();
}

QcfAnalysis analyse_text(const QString& text, const std::optional<QList<tree_nodes::NodePlan>>& previous_plans,
                         const QString& tree_key)
{
    return analyse_lines(core::text::split_lines(text), previous_plans, tree_key);
}

namespace {

QcfAnalysis analyse(QStringList lines, const std::optional<QList<tree_nodes::NodePlan>>& previous_plans,
                    const QString& tree_key, bool with_tree);

} // namespace

QcfAnalysis analyse_lines(QStringList lines, const std::optional<QList<tree_nodes::NodePlan>>& previous_plans,
                          const QString& tree_key)
{
    return analyse(std::move(lines), previous_plans, tree_key, reads_tree_nodes());
}

QcfAnalysis analyse_text_without_tree(const QString& text)
{
    return analyse(core::text::split_lines(text), std::nullopt, QString(), false);
}

std::optional<TreeReading> read_tree_nodes(const QcfAnalysis& analysis, const QString& tree_key)
{
    try {
        TreeReading out;
        out.plans = tree_nodes::build_document(QString(), analysis.lines, analysis.sections, analysis.code_map);
        if (!tree_key.isEmpty())
            out.walk = tree_walk::walk_of(tree_key, out.plans);
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

QcfAnalysis analyse(QStringList lines, const std::optional<QList<tree_nodes::NodePlan>>& previous_plans,
                    const QString& tree_key, bool with_tree)
{
    QcfAnalysis out;
    out.lines = std::move(lines);
    out.sections = core::structure::find_sections(out.lines);
    out.code_map = core::codes::build_code_map(out.lines);
    out.keyword_lines = core::highlighting::keyword1_lines(out.lines);
    out.fold_regions = core::folding::fold_regions_of(out.sections);
    // The block states of a large text are read beside the tree's nodes, on a thread of
    // their own: they depend only on the lines and the lines painted whole.
    std::future<QList<int>> states;
    if (out.lines.size() > LAZY_COLOUR_LINES)
        states = std::async(std::launch::async, [&out] { return block_states_of(out.lines, out.keyword_lines); });
    out.line_inputs = core::highlighting::LineInputTable(out.lines.size());
    // Only lines with codes or painted whole have inputs other than the default. The lines
    // are only read, never detached: they may be shared with the thread reading the states.
    const QStringList& read_lines = out.lines;
    const QList<int> code_lines = out.code_map.lines_with_codes();
    out.line_inputs.reserve(code_lines.size() + out.keyword_lines.size());
    for (int i : code_lines)
        if (i < read_lines.size())
            out.line_inputs.set(i, core::highlighting::line_inputs(read_lines[i], i, out.code_map, false));
    for (int i : out.keyword_lines)
        if (i < out.lines.size()) {
            core::highlighting::LineInputs whole = out.line_inputs.value(i);
            whole.whole_line = true;
            out.line_inputs.set(i, whole);
        }
    // The tree's reading runs here, off the interface thread, from what was found above.
    if (with_tree) {
        if (std::optional<TreeReading> reading = read_tree_nodes(out, tree_key)) {
            if (previous_plans)
                tree_nodes::share_unchanged(reading->plans, *previous_plans);
            out.tree_plans = std::move(reading->plans);
            out.tree_walk = std::move(reading->walk);
        }
    }
    if (states.valid())
        out.block_states = states.get();
    return out;
}

} // namespace

} // namespace edit_orvel::ui
