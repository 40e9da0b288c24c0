// The instrumental-parameter field model: per resolution-function kind, the groups of fields a
// pattern carries and how a resolution file relates to each field.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::irf {
struct IrfFile;
}

namespace edit_orvel::core::instrument_parameters {

inline const QString ADDITIVE = QStringLiteral("additive");
inline const QString SUBSTITUTES = QStringLiteral("substitutes");
inline const QString INFORMATIVE = QStringLiteral("informative");
inline const QString CONFIRMED = QStringLiteral("confirmed");
inline const QString INFERRED = QStringLiteral("inferred");

inline const QString GLOBAL = QStringLiteral("global");
inline const QString PER_PHASE = QStringLiteral("per_phase");

// One instrumental field: its name is its identity, display label and first header word.
struct Field {
    QString name;
    QString definition;                // one sentence, the field's tooltip
    std::optional<QString> irf_keyword; // the resolution-file keyword that supplies it
    std::optional<int> irf_index;       // 0-based position among that keyword's values
    std::optional<QString> source;      // ADDITIVE, SUBSTITUTES, INFORMATIVE or none
    QString confidence = CONFIRMED;     // documentation only
    QString note;                       // documentation only
    QStringList header_name;            // fallback header words, tried in order
    bool operator==(const Field&) const = default;
};

// One "!" header row of the control file and the fields under it.
struct Group {
    QString label;
    QString scope;   // GLOBAL (one row per pattern) or PER_PHASE (a row in each profile block)
    QList<Field> fields;
    bool operator==(const Group&) const = default;
};

// One resolution-function kind.
struct ProfileKind {
    QString key;
    QString label;
    int res = 0;             // the Res value that wires a resolution file of this kind in
    int npr = 0;             // the profile function of the phases that use it
    QString sample_format;   // "keyword", "tabulated" or "tof"
    QList<Group> groups;
    QString note;
    bool operator==(const ProfileKind&) const = default;
};

// CW7, CW4, TOF9, TOF13, TOF10, in this order: a lookup by Npr takes the first match.
const QList<ProfileKind>& KINDS();

// The kind with that key; throws OutOfRangeError for a key that names no kind.
const ProfileKind& get(const QString& key);
// The kind with that key, or nothing.
const ProfileKind* find(const QString& key);
// The first kind with that Npr, or nothing.
const ProfileKind* kind_for_npr(int npr);
// Every field of every group, in order.
QList<Field> all_fields(const ProfileKind& kind);

// The kind of a parsed resolution file by its profile number (PROF, else NPROF), truncated;
// never by its Res. Nothing when the file states no finite number or no kind has it.
const ProfileKind* for_irf(const irf::IrfFile& file);

} // namespace edit_orvel::core::instrument_parameters
