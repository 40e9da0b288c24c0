// Reads the structure of a CIF into the stand-in library's phase, with the program's CIF reader.
#include "conversion_library/qcf_writer.h"

#include "core/cif_reader.h"

#include <stdexcept>

namespace edit_orvel::conversion_library {

Phase phase_from_cif(const QString& text, const QString& fallback_name)
{
    core::cif_reader::Structure structure;
    try {
        structure = core::cif_reader::read_structure(text);
    } catch (const core::FormatError& e) {
        throw std::runtime_error(e.message().toStdString());
    }
    Phase phase;
    phase.name = structure.comment.value_or(fallback_name);
    phase.cell = structure.cell;
    phase.space_group = structure.space_group;
    phase.occupancy_note = core::cif_reader::occupancy_note(structure);
    for (const core::cif_reader::CifAtom& atom : structure.atoms)
        // An atom with only anisotropic values keeps an isotropic B of 0 in this starting file.
        phase.atoms << Atom{atom.name, atom.typ, atom.x, atom.y, atom.z, atom.biso.value_or(QStringLiteral("0.00000")), atom.occ};
    return phase;
}

} // namespace edit_orvel::conversion_library
