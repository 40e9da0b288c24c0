// The whole-text analysis of a control file.
#include "ui/qcf_analysis.h"

#include "core/folding.h"
#include "core/highlighting.h"
#include "core/text.h"

namespace edit_orvel::ui {

namespace {

// Beyond this many lines one pass over the whole document is cheaper than line by line.
constexpr int RECOLOUR_ALL_THRESHOLD = 20000;

bool shared(const core::codes::CodeMap& map, int number)
{
    return map.parameter_count(number) >= 2;
}

// The lines of `now` whose colouring inputs (code positions, whole keyword line, the
// shared state of their codes) differ from those of the same text in `before`.
void find_lines_to_recolour(const QcfAnalysis& before, QcfAnalysis& now)
{
    const core::folding::LineEdit edit = core::folding::line_edit_between(before.lines, now.lines);
    if (edit.new_count > RECOLOUR_ALL_THRESHOLD)
        return; // recolour_all stays
    QSet<int> changed;
    const int middle_end = edit.first_line + edit.new_count;
    const int delta = edit.new_count - edit.old_count;
    for (int i = edit.first_line; i < middle_end; ++i)
        changed.insert(i);
    const auto old_index = [&](int i) { return i < edit.first_line ? i : i - delta; };
    const auto outside_middle = [&](int i) { return i < edit.first_line || i >= middle_end; };
    // Lines outside the middle kept their text; their analysis may still differ.
    for (int i : now.code_map.lines_with_codes())
        if (outside_middle(i) && now.code_map.code_positions(i) != before.code_map.code_positions(old_index(i)))
            changed.insert(i);
    for (int j : before.code_map.lines_with_codes()) {
        const int i = j < edit.first_line ? j : j + delta;
        if (j >= edit.first_line && j < edit.first_line + edit.old_count)
            continue;
        if (!now.code_map.has_codes(i))
            changed.insert(i);
    }
    for (int i : now.keyword_lines)
        if (outside_middle(i) && !before.keyword_lines.contains(old_index(i)))
            changed.insert(i);
    for (int j : before.keyword_lines) {
        if (j >= edit.first_line && j < edit.first_line + edit.old_count)
            continue;
        const int i = j < edit.first_line ? j : j + delta;
        if (!now.keyword_lines.contains(i))
            changed.insert(i);
    }
    // A code changes colour wherever its parameter number starts or stops being shared.
    QSet<int> relinked;
    const QMap<int, int> counts = now.code_map.parameter_numbers();
    const QMap<int, int> old_counts = before.code_map.parameter_numbers();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (shared(now.code_map, it.key()) != shared(before.code_map, it.key()))
            relinked.insert(it.key());
    for (auto it = old_counts.cbegin(); it != old_counts.cend(); ++it)
        if (shared(now.code_map, it.key()) != shared(before.code_map, it.key()))
            relinked.insert(it.key());
    if (!relinked.isEmpty()) {
        for (int i : now.code_map.lines_with_codes()) {
            if (changed.contains(i) || i >= now.lines.size())
                continue;
            for (int k : now.code_map.code_positions(i)) {
                const std::optional<int> n = core::codes::parameter_number(core::text::token_at(now.lines[i], k));
                if (n && relinked.contains(*n)) {
                    changed.insert(i);
                    break;
                }
            }
        }
    }
    if (changed.size() > RECOLOUR_ALL_THRESHOLD)
        return;
    now.recolour_lines = QList<int>(changed.begin(), changed.end());
    std::sort(now.recolour_lines.begin(), now.recolour_lines.end());
    now.recolour_all = false;
}

} // namespace

QcfAnalysis analyse_text(const QString& text, const QcfAnalysis* previous)
{
    QcfAnalysis out;
    out.lines = core::text::split_lines(text);
    out.sections = core::structure::find_sections(out.lines);
    out.code_map = core::codes::build_code_map(out.lines);
    out.keyword_lines = core::highlighting::keyword1_lines(out.lines);
    out.fold_regions = core::folding::fold_regions_of(out.sections);
    if (previous)
        find_lines_to_recolour(*previous, out);
    return out;
}

} // namespace edit_orvel::ui
