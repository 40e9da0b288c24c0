// The whole-text analysis of a control file.
#include "ui/qcf_analysis.h"

#include "core/folding.h"
#include "core/text.h"

#include <atomic>
#include <exception>

namespace edit_orvel::ui {

namespace {
std::atomic<bool> tree_nodes_wanted{false};
} // namespace

void set_reads_tree_nodes(bool on)
{
    tree_nodes_wanted.store(on);
}

bool reads_tree_nodes()
{
    return tree_nodes_wanted.load();
}

QcfAnalysis analyse_text(const QString& text)
{
    return analyse_lines(core::text::split_lines(text));
}

QcfAnalysis analyse_lines(QStringList lines)
{
    QcfAnalysis out;
    out.lines = std::move(lines);
    out.sections = core::structure::find_sections(out.lines);
    out.code_map = core::codes::build_code_map(out.lines);
    out.keyword_lines = core::highlighting::keyword1_lines(out.lines);
    out.fold_regions = core::folding::fold_regions_of(out.sections);
    out.line_inputs.resize(out.lines.size());
    // Only lines with codes or painted whole have inputs other than the default.
    for (int i : out.code_map.lines_with_codes())
        if (i < out.lines.size())
            out.line_inputs[i] = core::highlighting::line_inputs(out.lines[i], i, out.code_map, false);
    for (int i : out.keyword_lines)
        if (i < out.lines.size())
            out.line_inputs[i].whole_line = true;
    // The tree's reading runs here, off the interface thread, from what was found above.
    if (reads_tree_nodes()) {
        try {
            out.tree_plans = tree_nodes::build_document(QString(), out.lines, out.sections, out.code_map);
        } catch (const std::exception&) {
            out.tree_plans.reset();
        }
    }
    return out;
}

} // namespace edit_orvel::ui
