// Structures out of crystallographic information files: the first data block, its cell,
// space group and atoms, with anisotropic displacements converted to dimensionless betas.
#pragma once

#include "core/errors.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <optional>

namespace edit_orvel::core::cif_reader {

// A CIF this reader refuses; the message is written for the user.
EDIT_ORVEL_REFUSAL(UnsupportedCifError);

// One loop of a data block: one tag list and its values row after row. The values are
// kept as spans of the block's text (a 200,000-row reflection loop costs a few words per
// value, not a map per row).
class CifLoop {
public:
    // The loop's tags in lower case, in the order the file gives them.
    const QStringList& tags() const { return tags_; }
    qsizetype row_count() const { return tags_.isEmpty() ? 0 : (refs_.size() + counted_) / tags_.size(); }
    // Column of a tag (compared in lower case), or -1.
    qsizetype column_of(QStringView tag) const;
    bool has_tag(QStringView tag) const { return column_of(tag) >= 0; }
    // The raw value text at a row and column (both 0-based, in range).
    QString value(qsizetype row, qsizetype column) const;
    // The raw value of a row under a tag, or nothing when the loop lacks the tag.
    std::optional<QString> value(qsizetype row, QStringView tag) const;

    // Building, for the lexer.
    struct ValueRef {
        qsizetype start = 0;
        qsizetype length = 0;   // < 0: the value is extra_[start]
    };
    CifLoop() = default;
    CifLoop(QString source, QStringList tags) : source_(std::move(source)), tags_(std::move(tags)) {}
    void append(ValueRef ref) { refs_.append(ref); }
    // Values counted into rows but not kept: a loop read for its shape alone, whose values
    // are never asked for (reading a structure passes over a long reflection loop so).
    void count(qsizetype values) { counted_ += values; }
    ValueRef add_extra(const QString& value);
    void drop_partial_row();

private:
    QString source_;        // the whole text (shared, not copied)
    QStringList tags_;
    QList<ValueRef> refs_;  // row-major, tags_.size() per row
    QStringList extra_;     // values that are no span of the text (multi-line text fields)
    qsizetype counted_ = 0; // values counted but not kept (see count)
};

// The first data block of a CIF.
struct CifBlock {
    // Tag (lower case) to its value text; the first occurrence of a tag wins.
    QHash<QString, QString> pairs;
    // The loops in file order.
    QList<CifLoop> loops;

    // The tag's value through strip_esd, then without quotes and blanks at both ends;
    // nothing when the tag is absent.
    std::optional<QString> get(QStringView tag) const;
    // The first loop that has rows and carries every given tag; a loop without rows (and
    // without tags) when none has them all.
    CifLoop loop_with(const QStringList& tags) const;
};

// One atom of the model; also the atom record a phase's atom table is replaced with.
struct CifAtom {
    QString name;
    QString typ;
    QString x, y, z;
    QString occ;
    std::optional<QString> biso;
    std::optional<QStringList> aniso_u;   // U11, U22, U33, U12, U13, U23
    std::optional<QStringList> aniso_b;   // B11 ... B23, only when the six U are not all there
    std::optional<QStringList> beta;      // beta11, beta22, beta33, beta12, beta13, beta23
    bool operator==(const CifAtom&) const = default;
};

// What one CIF gives.
struct Structure {
    QStringList cell;   // a, b, c, alpha, beta, gamma as texts
    QString space_group;
    QList<CifAtom> atoms;
    std::optional<QString> comment;
    // How many operations the CIF's whole list of symmetry operations holds, 0 when it lists
    // none or a list that is no group. When set, every atom's occ is the CIF's occupancy
    // times its site multiplicity over this number, as the program reads Occ; otherwise
    // the CIF's occupancy as given.
    int general_multiplicity = 0;
    bool operator==(const Structure&) const = default;
};

// One sentence on how the structure's Occ values were written, for the reports of the
// conversion and of Include structure.
QString occupancy_note(const Structure& structure);

// The first data block of a CIF's text (lines before the first "data_" line count as
// part of it; a second "data_" line ends it).
CifBlock read_block(const QString& text);

// The structure of a CIF's text; throws UnsupportedCifError with a message for the user.
Structure read_structure(const QString& text);
// The same for a file, read as Latin-1; a file that cannot be read is refused as well.
Structure read_structure_file(const QString& path);

// Text without surrounding blanks and without a trailing "(digits)" uncertainty.
QString strip_esd(QStringView text);
// The number strip_esd of the text reads as, or nothing.
std::optional<double> to_float(QStringView text);

// a*, b*, c* (1/d convention) of a cell of six texts; nothing when a value is no number
// or the cell has no volume.
std::optional<std::array<double, 3>> reciprocal_lengths(const QStringList& cell);
// Six U (or B) texts to betas; nothing when a value or the cell cannot be read.
std::optional<std::array<double, 6>> u_to_beta(const QStringList& u, const QStringList& cell);
std::optional<std::array<double, 6>> b_to_beta(const QStringList& b, const QStringList& cell);

} // namespace edit_orvel::core::cif_reader
