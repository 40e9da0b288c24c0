// The archive of accepted states of a control file: the folder beside it, its numbered
// copies and the index of what a copy cannot say about itself.
#pragma once

#include "core/errors.h"
#include "core/statistics.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::history {

inline constexpr const char* HISTORY_SUFFIX = "_history";
inline constexpr const char* ENTRY_TEMPLATE = "%04d.qcf";
inline constexpr const char* INDEX_NAME = "history.json";
inline constexpr const char* ENCODING = "latin-1";
// Exactly four digits and ".qcf", the letter case of the whole name ignored.
extern const QRegularExpression ENTRY_RE;
// The listing shows four-digit numbers only, so the archive stops at this many states.
inline constexpr int MAX_ENTRY_NUMBER = 9999;

// A failure to write the archive (a folder, a copy or the index), with the system's message.
EDIT_ORVEL_REFUSAL(ArchiveError);

// (phase count, pattern count): entries are charted together only when these are equal.
using Shape = QPair<int, int>;

// One archived state.
struct Entry {
    int number = 0;                  // the entry number, from 1
    QString path;                    // the archived control file "%04d.qcf"
    QString timestamp;               // "YYYY-MM-DDTHH:MM:SS", local time, or ""
    QString label;
    statistics::Statistics statistics;
    Shape shape{0, 1};
    std::optional<QString> prf_path; // its archived pattern file "%04d.prf", when there is one
    QMap<int, double> pattern_chi2;  // pattern number -> Chi2 of the run's summary

    bool has_statistics() const { return !statistics.is_empty(); }
    bool operator==(const Entry&) const = default;
};

// The folder beside the control file: its stem followed by "_history".
QString history_dir(const QString& qcf_path);
// (declared Nph or 0, NPATT or 1 when absent or 0).
Shape shape_of(const QStringList& lines);
// Every archived state, oldest first (ascending numbers); empty without a folder. Names that
// are not entries, and entries that cannot be read, are skipped.
QList<Entry> entries(const QString& qcf_path);
// One past the largest number ever handed out that the folder or its index remembers.
int next_number(const QString& qcf_path);
// Archives the control file as it is on disk, with its pattern file and the per-pattern
// Chi2 of its summary. Every file is written beside its final name and then renamed, and
// the number is recorded in the index before any copy, so a failed archive leaves no
// half-written entry and its number is not handed out again. Throws ArchiveError.
Entry archive(const QString& qcf_path, const QString& label = QString());
// Deletes the history folder with everything in it.
void clear(const QString& qcf_path);
// Runs of consecutive entries of equal shape.
QList<QList<Entry>> segments(const QList<Entry>& entries);
// Stores a label in the index record of one number; nothing without a history folder.
void set_label(const QString& qcf_path, int number, const QString& label);
// Copies an archived state (and its pattern file) back over the working files.
void restore(const QString& qcf_path, const Entry& entry);

} // namespace edit_orvel::core::history
