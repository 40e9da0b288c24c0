// Patterns of a control file: their count and instrument kind, Job and Ins rows, data files.
#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <limits>
#include <optional>

namespace edit_orvel::core::patterns {

// One pattern (experiment) of the file.
struct Pattern {
    int number = 1;          // 1-based pattern number
    QString instrument_type; // an instrument-type key of module instruments
    int header_line = -1;    // 0-based index of its instrument header, -1 when it has none
    QString data_file;       // the name the file declares for it, empty when none
    QString title;           // "Pattern %d - %s" with the type's label
    bool operator==(const Pattern&) const = default;
};

// Header rows, each tested from the line's first non-blank character, any letter case.
extern const QRegularExpression NPATT_RE;              // "NPATT n"; group 1 the count
extern const QRegularExpression OLD_HEADER_RE;         // classic main row (19 names)
extern const QRegularExpression PER_PATTERN_ROW_RE;    // multi-pattern per-pattern main row (14 names)
extern const QRegularExpression CLASSIC_INS_HEADER_RE; // classic second row "!Ipr Ppl Ioc Mat Qcf ..."
extern const QRegularExpression NPATT_INS_HEADER_RE;   // per-pattern second row "!Ipr Ppl Ioc Ls1 Ls2 Ls3 Prf Ins ..."
extern const QRegularExpression CW_HEADER_RE;          // constant-wavelength instrument header
extern const QRegularExpression TOF_HEADER_RE;         // time-of-flight instrument header
extern const QRegularExpression DATA_FILES_HEADER_RE;  // "!File names of data ..."
extern const QRegularExpression DAT_FILE_COMMENT_RE;   // classic "DAT-file:" comment; group 1 the name
// A pattern reference, searched anywhere in a text; group 1 the pattern number.
extern const QRegularExpression PATTERN_REF_RE;

inline constexpr int JOB_COLUMN = 0;
inline constexpr int CRY_COLUMN = 14;
inline constexpr int INT_COLUMN = 13;
inline constexpr int CLASSIC_INS_COLUMN = 10;
inline constexpr int NPATT_INS_COLUMN = 7;
// Extensions of the same-stem data-file guess, in the order they are tried.
inline const QStringList DATA_FILE_EXTENSIONS = {QStringLiteral(".dat"), QStringLiteral(".int")};

// An existence test for a path; an empty function asks the file system.
using ExistsFn = std::function<bool(const QString& path)>;
// The file system's answer: the path names an existing file.
bool file_exists(const QString& path);

// Whether a line (left-stripped, or a raw line read from its first character) may be one of
// the Job header rows: a comment whose first word begins with "Job", ignoring case. A cheap
// look before the header patterns, which every header row passes.
bool may_be_job_header(QStringView stripped);
// The line of the classic main row's header (the 19 names from "Job" to "Aut"), or -1.
int classic_main_row(const QStringList& lines);
// The count of the first NPATT line, or nothing (the classic layout: one pattern).
std::optional<int> declared_pattern_count(const QStringList& lines);
// The line of that count, or nothing.
std::optional<int> declared_pattern_count_line(const QStringList& lines);
// The flags of the first NPATT line, in pattern order, as far as they are whole numbers:
// true for a refined pattern, false for one the file excludes (flag 0).
QList<bool> declared_pattern_flags(const QStringList& lines);
// Whether the file excludes a 1-based pattern by its NPATT flag; a pattern without a flag,
// and every pattern of the classic layout, is refined.
bool is_excluded_by_flag(const QStringList& lines, int pattern_number);
// The most patterns anything of the file writes one entry per pattern for: the flags of the
// NPATT line, the values rows under a per-pattern header, the data-file names, the
// instrument headers. At least one.
int written_pattern_count(const QStringList& lines);
// The declared count (at least one), or the patterns the file writes when it declares more:
// a count read from the file is never by itself the size of a list or a loop over the
// patterns.
int held_pattern_count(const QStringList& lines);
// One Pattern per number from 1 to held_pattern_count.
QList<Pattern> find_patterns(const QStringList& lines);
// Every pattern's Job in document order; unreadable ones are left out. With `first`, only
// the first that many: the walk ends there rather than at the file's end.
QList<int> declared_jobs(const QStringList& lines, qsizetype first = std::numeric_limits<qsizetype>::max());
// Every pattern's Ins (raw-data format code) in document order; with `first`, as above.
QList<int> declared_ins(const QStringList& lines, qsizetype first = std::numeric_limits<qsizetype>::max());
// The Ins of one 1-based pattern, or nothing.
std::optional<int> declared_ins_for(const QStringList& lines, int pattern_number = 1);
// Whether every pattern is calculated (every declared |Job| above 1); false with no Job.
bool is_pattern_calculation(const QStringList& lines);
// The pattern number a header's text names, or nothing.
std::optional<int> pattern_of(QStringView text);

// The values rows under a per-pattern header row (0-based `header`): the lines below it
// while their text before the first "!" is not blank; the k-th row belongs to pattern k.
QList<int> values_rows(const QStringList& lines, int header);

// The data-file list: the "File names of data" header and the lines of its non-blank
// entries, up to the next "!" line; the k-th entry names pattern k's file.
struct DataFileList {
    int header = -1;
    QList<int> entries;
};
std::optional<DataFileList> data_file_list(const QStringList& lines);

// The declared data-file names in pattern order.
QStringList _data_files(const QStringList& lines);
// One 1-based pattern's declared name, empty when the list is too short.
QString declared_data_file(const QStringList& lines, int pattern_number = 1);
// The data file to hand the refinement program: the first declared name that exists
// (relative names beside `qcf_path`), else the control file's stem with ".dat", then ".int".
std::optional<QString> resolve_data_file(const QStringList& lines, const QString& qcf_path,
                                         const ExistsFn& exists = {});
// The existing data file of one 1-based pattern; the stem guess only for pattern 1 with
// nothing declared.
std::optional<QString> resolve_data_file_for(const QStringList& lines, const QString& qcf_path,
                                             int pattern_number, const ExistsFn& exists = {});
// A refined pattern whose data file is not there: its number and the name it declares
// (empty when it declares none).
struct MissingDataFile {
    int pattern = 1;
    QString declared;
    bool operator==(const MissingDataFile&) const = default;
};
// In the multi-pattern layout with two patterns or more, every pattern the program reads a
// data file for (refined by its flag, not a calculation) whose own data file does not
// exist beside `qcf_path`, in pattern order. Empty in the classic layout.
QList<MissingDataFile> missing_data_files(const QStringList& lines, const QString& qcf_path, const ExistsFn& exists = {});
// New lines recording `name` as the 1-based pattern's data file; the lines unchanged when
// the file has no place for that pattern's name. Throws InvalidRequestError for a name the
// chosen place could not give back whole (empty, several lines, a blank or "," in the
// classic comment, a leading "!" or surrounding blanks in the list).
QStringList set_data_file(const QStringList& lines, const QString& name, int pattern_number = 1);

} // namespace edit_orvel::core::patterns
