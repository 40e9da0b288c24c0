// A phase's atom table: reading atoms (with moments and anisotropic displacements) and
// rewriting single values, whole atoms and the phase row's Nat and Jbt in place.
#pragma once

#include "core/cif_reader.h"
#include "core/errors.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace edit_orvel::core::atoms {

// The Jbt values whose atom lines this module reads: nuclear, magnetic (Cartesian or
// spherical moments), nuclear plus magnetic.
inline const QList<int> SUPPORTED_JBT = {0, 1, -1, 10, -10};

// A phase whose Jbt is outside SUPPORTED_JBT; the message is written for the user.
EDIT_ORVEL_REFUSAL(UnsupportedPhaseError);

// Where a field stands: a 0-based line index and a 0-based logical token index.
struct Place {
    int line = 0;
    int token = 0;
    bool operator==(const Place&) const = default;
};
// Field name ("x", "c_x", "n_t", ...) to its place.
using Columns = QHash<QString, Place>;

struct Anisotropy {
    int values_line = 0;
    int codes_line = 0;
    QString b11, b22, b33, b12, b13, b23;
    QString c11, c22, c33, c12, c13, c23;
    Columns columns;
};

struct Moment {
    int values_line = 0;   // the atom's own first pair for Jbt 1 and -1
    int codes_line = 0;
    bool spherical = false;
    QString m1, m2, m3, i1, i2, i3, magph;
    QString c_m1, c_m2, c_m3, c_i1, c_i2, c_i3, c_magph;
    // Jbt 1 and -1 only: the diagonal displacements sharing the second pair.
    QString b11, b22, b33, c_b11, c_b22, c_b33;
    Columns columns;
};

struct Atom {
    QString name, typ;
    QString x, y, z, biso, occ;
    QString c_x, c_y, c_z, c_biso, c_occ;
    int values_line = 0;
    int codes_line = 0;
    std::optional<int> mag, vek;   // Jbt 1, -1, 10, -10
    std::optional<int> in_, fin;   // Jbt 0
    std::optional<int> n_t;        // N_t (Jbt 0) or N_type (Jbt 10, -10)
    std::optional<int> spc;
    std::optional<Moment> moment;
    std::optional<Anisotropy> aniso;
    bool supported = true;
    QString reason;
    Columns columns;
    int end_line = 0;   // last line of the atom's block, skipped lines included
};

// The atom record replace_atoms takes: the CIF reader's atom.
using AtomSpec = cif_reader::CifAtom;

// --- logical tokens ------------------------------------------------------------------

// The line's tokens, each blank-separated piece split once more before every "-" that
// follows a digit or "." and precedes a digit ("0.00000-0.25022" gives two tokens).
QStringList logical_tokens(QStringView line);
// Whether a text is exactly one logical token (not empty, no blank, no glued value): the
// only texts the writers put into an atom line.
bool is_single_token(QStringView text);
// The line with logical token `index` replaced; a glued pair stays one raw token when it
// splits back the same, and the columns after it do not move. Past the end: unchanged.
QString write_logical_token(const QString& line, int index, const QString& text);

// --- reading -------------------------------------------------------------------------

// Phases are numbered by phase rows ("!Nat ... Jbt ..." headers), from 1.
QList<Atom> find_atoms(const QStringList& lines, int phase_number);
// (declared Nat, atoms readable) when they differ; nothing when they agree, the phase is
// not found or its Jbt is outside SUPPORTED_JBT.
std::optional<std::pair<int, int>> count_mismatch(const QStringList& lines, int phase_number);
// 0-based index of the line holding the phase's Nat value, or nothing.
std::optional<int> declared_count_line(const QStringList& lines, int phase_number);

// count_mismatch and declared_count_line of every phase row, in one pass over the file.
struct AtomCountCheck {
    int phase_number = 0;                         // 1-based, counting the rows that name Nat and Jbt
    std::optional<std::pair<int, int>> mismatch;  // as count_mismatch
    std::optional<int> count_line;                // as declared_count_line
    bool operator==(const AtomCountCheck&) const = default;
};
QList<AtomCountCheck> count_checks(const QStringList& lines);
// Whether a codeword means a refined value (a number other than zero).
bool is_refining(const std::optional<QString>& code_text);
bool is_refining(QStringView code_text);
// The control file's next free parameter number.
qint64 next_free_number(const QStringList& lines);

// The phase row's value line and the position of a column (Nat, Jbt, ...) among the
// header's words; nothing when the row or the column is missing.
std::optional<Place> phase_row_column(const QStringList& lines, int phase_number, const QString& column);
// The phase row's whole-number value under a column (Nat, Jbt, Isy, ...), or nothing.
std::optional<int> phase_row_value(const QStringList& lines, int phase_number, const QString& column);

// --- writing -------------------------------------------------------------------------

// One field rewrite: the columns of an Atom, Moment or Anisotropy, a field and its text.
struct FieldUpdate {
    Columns columns;
    QString field;
    QString text;
};

// The field rewritten at its place; unchanged lines for a field the block lacks or a text
// that is not exactly one logical token.
QStringList write_field(const QStringList& lines, const Atom& block, const QString& field, const QString& text);
QStringList write_field(const QStringList& lines, const Moment& block, const QString& field, const QString& text);
QStringList write_field(const QStringList& lines, const Anisotropy& block, const QString& field,
                        const QString& text);
// Every update in order, in one pass over one copy of the lines.
QStringList write_fields(const QStringList& lines, const QList<FieldUpdate>& updates);

QStringList set_declared_nat(const QStringList& lines, int phase_number, int nat);
QStringList set_jbt(const QStringList& lines, int phase_number, int jbt);
QStringList remove_atom(const QStringList& lines, int phase_number, const Atom& atom);
// Throws UnsupportedPhaseError for a Jbt outside SUPPORTED_JBT and InvalidRequestError
// for a name or type that is not one token.
QStringList add_atom(const QStringList& lines, int phase_number, const QString& name = QStringLiteral("New"),
                     const QString& typ = QStringLiteral("?"));
QStringList set_anisotropic(const QStringList& lines, int phase_number, const Atom& atom, bool on);
QStringList set_moment(const QStringList& lines, int phase_number, const Atom& atom, bool on, bool spherical = false);
QStringList ensure_atom_header(const QStringList& lines, int phase_number);
// Every atom of a Jbt 0 phase replaced by fixed atoms; throws UnsupportedPhaseError for
// any other Jbt and InvalidRequestError for a value text that is not one token.
QStringList replace_atoms(const QStringList& lines, int phase_number, const QList<AtomSpec>& atom_specs);

inline const QString CANONICAL_ATOM_HEADER =
    QStringLiteral("!Atom   Typ       X        Y        Z     Biso       Occ     In Fin N_t Spc /Codes");

} // namespace edit_orvel::core::atoms
