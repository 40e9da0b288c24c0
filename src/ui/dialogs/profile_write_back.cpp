// The profile write-back: single-crystal scales and extinction, or the powder block's Npr,
// strain model, values, codes, Lorentzian strain and time-of-flight fields.
#include "ui/dialogs/profile_write_back.h"

#include "core/instrument_qcf.h"
#include "core/profile_parameters.h"
#include "core/profile_shape.h"
#include "core/single_crystal.h"
#include "core/structure.h"
#include "ui/dialogs/profile_parameters_dialog.h"

namespace edit_orvel::ui {

namespace pparams = core::profile_parameters;
namespace sc = core::single_crystal;
namespace iq = core::instrument_qcf;
namespace ip = core::instrument_parameters;

namespace {

std::optional<pparams::ProfileBlock> block_of(const QStringList& lines, int phase_number, int pattern,
                                         const QList<core::structure::Section>& phases)
{
    for (const pparams::ProfileBlock& block : pparams::find_blocks(lines, phase_number, phases))
        if (block.pattern == pattern)
            return block;
    return std::nullopt;
}

} // namespace

QStringList write_profile_parameters(const QStringList& lines, int phase_number, const ProfileParametersDialog& dialog)
{
    qint64 counter = dialog.first_free_number();
    QStringList out = lines;
    const int pattern = dialog.result_pattern();

    if (dialog.result_is_single_crystal()) {
        std::optional<sc::SingleCrystalBlock> block = dialog.result_crystal_block();
        if (!block)
            return out;
        if (const std::optional<int> model = dialog.result_extinction_model())
            out = sc::set_extinction_model(out, *block, *model);
        if (const auto scales = dialog.result_scales(counter))
            out = sc::set_scales(out, *block, scales->first, scales->second);
        // The model is in the lines now, so the writer knows how many of the six it takes.
        if (const auto extinctions = dialog.result_extinctions(counter))
            out = sc::set_extinctions(out, *block, extinctions->first, extinctions->second);
        return out;
    }

    const std::optional<pparams::ProfileRow> scale_row = dialog.result_scale_row();
    if (!scale_row)
        return out;
    const ProfileParametersDialog::FileState& before = dialog.file_state();
    bool moved = false;  // whether rows may have changed places
    // The phase sections of `out`, looked for when first needed and again only after rows
    // were inserted or removed: every phase-row read would otherwise scan the whole file.
    std::optional<QList<core::structure::Section>> found_phases;
    auto phases = [&]() -> const QList<core::structure::Section>& {
        if (!found_phases)
            found_phases = core::structure::phase_sections(out);
        return *found_phases;
    };

    // The profile function, only when it changes: the same Npr would write nothing.
    const std::optional<int> npr = dialog.result_npr();
    const bool npr_changed = npr && npr != before.npr;
    if (npr_changed) {
        out = core::profile_shape::set_npr(out, *scale_row, dialog.result_orientation_row(), *npr);
        moved = true;
    }
    // The strain model is written only when it, Str or Npr changed: rewriting an unchanged
    // model would drop a Lorentzian strain line the file carries though its model does not
    // ask for one, and the user changed nothing there.
    const std::optional<int> model = dialog.result_strain_model();
    if (model) {
        const int target_str = dialog.result_str_flag().value_or(before.str.value_or(0));
        // A new Npr alone only matters to the Lorentzian strain line: it is needed for a
        // model other than 0 under Npr 7 or more.
        const bool line_present = dialog.result_block() && dialog.result_block()->lorentzian_strain.has_value();
        const bool line_needed = *model != 0 && npr.value_or(before.npr.value_or(0)) >= 7;
        if (model != before.strain_model || (before.str && target_str != *before.str) || (npr_changed && line_needed != line_present)) {
            out = pparams::set_strain_model(out, phase_number, *scale_row, *model, target_str, phases());
            found_phases.reset();
            moved = true;
        }
    }

    // The rows found again in the new lines when the steps above inserted or removed lines.
    const std::optional<pparams::ProfileBlock> block =
        moved ? block_of(out, phase_number, pattern, phases()) : dialog.result_block();
    if (!block)
        return out;
    QList<pparams::ProfileRow> rows = {block->scale_row};
    if (block->orientation_row)
        rows.append(*block->orientation_row);
    if (block->size_row)
        rows.append(*block->size_row);
    if (block->laue_strain)
        rows.append(block->laue_strain->rows);

    // The writes go to a copy of the block's own lines and come back in one splice: a
    // copy of a whole large file per written value would cost more than the writes.
    int first = int(out.size()), last = -1;
    for (const pparams::ProfileRow& row : rows) {
        first = std::min(first, row.header_line);
        last = std::max(last, std::max(row.values_line, row.codes_line));
    }
    if (last >= out.size())
        return out;
    QStringList part = out.mid(first, last - first + 1);
    QList<QHash<QString, QString>> row_values, row_codes;
    for (pparams::ProfileRow& row : rows) {
        row.header_line -= first;
        row.values_line -= first;
        row.codes_line -= first;
        // Each row's columns, read once: value writes do not change a header.
        row_values.append(row.fields(part));
        row_codes.append(row.codes(part));
    }
    const ProfileParametersDialog::Values values = dialog.result_field_values();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        for (int r = 0; r < rows.size(); ++r)
            if (row_values[r].contains(it.key()) && row_values[r].value(it.key()) != it.value())
                part = pparams::write_field(part, rows[r], it.key(), it.value());
    for (const auto& [name, code] : dialog.result_codes(counter))
        for (int r = 0; r < rows.size(); ++r)
            if (row_codes[r].contains(name) && row_codes[r].value(name) != code)
                part = pparams::write_code(part, rows[r], name, code);
    for (int i = 0; i < part.size(); ++i)
        if (out[first + i] != part[i])
            out[first + i] = part[i];
    if (const auto xi = dialog.result_lorentzian_values(counter); xi && block->lorentzian_strain) {
        out = pparams::write_lorentzian_value(out, *block->lorentzian_strain, xi->first);
        out = pparams::write_lorentzian_code(out, *block->lorentzian_strain, xi->second);
    }

    const std::optional<int> position = iq::block_position_of_phase(lines, pattern, phase_number);
    if (const std::optional<QString> kind_key = dialog.result_tof_kind(); kind_key && position) {
        const ip::ProfileKind& kind = ip::get(*kind_key);
        // The phase's own block among the pattern's, found by the phase (rows above move no
        // block ahead of it: they are written inside this phase's block only).
        const int phase = *position;
        out = pparams::write_phase_npr(out, block->scale_row, kind.npr, phases());
        const ip::ProfileKind* kind_before = iq::current_kind(lines, pattern, phase);
        const int old_kind_npr = kind_before ? kind_before->npr : 0;
        if (old_kind_npr != 10 && kind.npr == 10)
            out = iq::set_tof10_rows(out, pattern, phase, true);
        else if (old_kind_npr == 10 && kind.npr != 10)
            out = iq::set_tof10_rows(out, pattern, phase, false);
        // Only the values that differ from the lines go to the writer, as for the powder rows
        // above: a greyed value the file wrote in a form the number rule does not know passes
        // the dialog unchanged, and the writer refuses anything but one number.
        const iq::FieldValues in_file = iq::read_fields(out, kind, pattern, phase);
        iq::FieldValues tof_values;
        const ProfileParametersDialog::Values typed = dialog.result_tof_field_values();
        for (auto it = typed.cbegin(); it != typed.cend(); ++it)
            if (in_file.value(it.key()) != it.value())
                tof_values.insert(it.key(), it.value());
        out = iq::write_fields(out, kind, tof_values, pattern, phase);
        const ProfileParametersDialog::Values tof_codes = dialog.result_tof_codes(counter);
        out = iq::write_codes(out, kind, tof_codes, pattern, phase);
    }
    return out;
}

} // namespace edit_orvel::ui
