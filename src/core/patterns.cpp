// Patterns of a control file: their count and instrument kind, Job and Ins rows, data files.
#include "core/patterns.h"

#include "core/errors.h"
#include "core/instruments.h"
#include "core/structure.h"
#include "core/text.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>

namespace edit_orvel::core::patterns {

using text::line_pattern;

// Works out what patterns a control file holds by scanning its lines for known comment headers and
// reading the rows beneath them. Line finders such as values_rows and data_file_list feed the
// readers of counts, flags, Job and Ins values, and find_patterns combines these into one record
// per pattern. The data-file functions resolve names against the control file's folder, report
// those not found and write a new name back. Nothing is cached: each call rescans the lines it is
// given. Pattern numbers are 1-based, while line and list indexes are 0-based.
const QRegularExpression NPATT_RE = line_pattern(QStringLiteral("NPATT (\\d+)"));
const QRegularExpression OLD_HEADER_RE = line_pattern(QStringLiteral(
    "!\\s*Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut\\s*\\z"));
const QRegularExpression PER_PATTERN_ROW_RE = line_pattern(
    QStringLiteral("!\\s*Job Npr Nba Nex Nsc Nor Iwg Ilo Res Ste Uni Cor Anm Int\\s*\\z"));
const QRegularExpression CLASSIC_INS_HEADER_RE = line_pattern(QStringLiteral("!\\s*Ipr Ppl Ioc Mat Qcf\\b"));
const QRegularExpression NPATT_INS_HEADER_RE =
    line_pattern(QStringLiteral("!\\s*Ipr Ppl Ioc Ls1 Ls2 Ls3 Prf Ins\\b"));
const QRegularExpression CW_HEADER_RE = line_pattern(QStringLiteral("!\\s*Lambda1\\b.*\\bCthm\\b"));
const QRegularExpression TOF_HEADER_RE = line_pattern(QStringLiteral("!\\s*Bkpos\\b.*\\bIabscor\\b"));
const QRegularExpression DATA_FILES_HEADER_RE = line_pattern(QStringLiteral("!\\s*File names of data"));
const QRegularExpression DAT_FILE_COMMENT_RE =
    line_pattern(QStringLiteral("!\\s*Files?\\s*=>.*?DAT-file\\s*:\\s*([^\\s,]*)"));
// Accepts both ways a header names its pattern, such as "for Pattern# 2" and "-> Patt#: 2"; the
// number is the only capture.
const QRegularExpression PATTERN_REF_RE(
    QStringLiteral("(?:for\\s+Pattern\\s*#?|->\\s*Patt\\s*#?)\\s*:?\\s*(\\d+)"),
    QRegularExpression::CaseInsensitiveOption);

namespace {

// Text that does not parse as a number counts as zero, so a malformed column does not mark a
// pattern.
bool is_nonzero(QStringView token)
{
    const auto value = text::parse_number(token);
    return value && *value != 0.0;
}

bool starts_with_bang(QStringView stripped)
{
    return !stripped.isEmpty() && stripped[0] == QLatin1Char('!');
}

// The word after the opening "!" and any blanks of a left-stripped comment line: a cheap
// look that spares most lines the header patterns, which a 50,000-line file would feel.
QStringView first_word(QStringView stripped)
{
    // Starts at 1 because index 0 is taken to be the "!", so callers test starts_with_bang first.
    // "!  Job Npr" gives "Job", and a lone "!" gives an empty word.
    qsizetype i = 1;
    while (i < stripped.size() && stripped[i].isSpace())
        ++i;
    qsizetype j = i;
    while (j < stripped.size() && !stripped[j].isSpace())
        ++j;
    return stripped.mid(i, j - i);
}

// A prefix test only: "file" also lets "Files" through. It may pass too much but must not reject a
// line the full pattern would accept.
bool word_starts(QStringView word, QLatin1String prefix)
{
    return word.startsWith(prefix, Qt::CaseInsensitive);
}

bool may_be_ins_header(QStringView stripped)
{
    return starts_with_bang(stripped) && word_starts(first_word(stripped), QLatin1String("ipr"));
}

// The first classic "DAT-file:" comment: its line and the match on its left-stripped text.
struct DatComment {
    int line = -1;
    QRegularExpressionMatch match;
};

// Capture positions count from the left-stripped text, so a caller that edits the original line
// must add back its indentation. The match views the text in `lines` rather than owning a copy, so
// `lines` must outlive it.
DatComment dat_file_comment(const QStringList& lines)
{
    for (int i = 0; i < lines.size(); ++i) {
        const QStringView s = text::left_stripped(lines[i]);
        if (!starts_with_bang(s) || !word_starts(first_word(s), QLatin1String("file")))
            continue;
        auto m = DAT_FILE_COMMENT_RE.match(s);
        if (m.hasMatch())
            return {i, m};
    }
    return {};
}

QString folder_of(const QString& qcf_path)
{
    return QFileInfo(qcf_path).absolutePath();
}

// An absolute name is kept as it stands. A relative one is joined to the folder and cleaned, so
// "../d/x.dat" under "/a/b" becomes "/a/d/x.dat".
QString joined(const QString& folder, const QString& name)
{
    return QDir::isAbsolutePath(name) ? name : QDir::cleanPath(QDir(folder).filePath(name));
}

// Only the last extension is dropped, so "run.v2.qcf" looks for "run.v2" plus each candidate
// extension. The order of DATA_FILE_EXTENSIONS decides when several such files exist.
std::optional<QString> same_stem_guess(const QString& qcf_path, const ExistsFn& exists)
{
    const QFileInfo info(qcf_path);
    const QString folder = info.absolutePath();
    for (const QString& extension : DATA_FILE_EXTENSIONS) {
        const QString candidate = QDir(folder).filePath(info.completeBaseName() + extension);
        if (exists(candidate))
            return candidate;
    }
    return std::nullopt;
}

// An empty function object stands for the real file system; calling it directly would throw
// std::bad_function_call.
ExistsFn or_file_system(const ExistsFn& exists)
{
    return exists ? exists : ExistsFn(file_exists);
}

// Rejects names that the readers here could not give back unchanged. List entries are read trimmed
// and end at a "!" line, whereas the comment form ends at a blank or comma, hence the stricter
// test outside a list.
void check_name(const QString& name, bool in_list)
{
    if (text::trimmed(name).isEmpty())
        throw InvalidRequestError(QStringLiteral("the data-file name is empty"));
    if (name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r')))
        throw InvalidRequestError(QStringLiteral("a data-file name cannot span several lines"));
    if (in_list) {
        if (text::trimmed(name).size() != name.size())
            throw InvalidRequestError(QStringLiteral(
                "the data-file name \"%1\" begins or ends with a blank, which this file's list of "
                "data files does not keep").arg(name));
        if (name.startsWith(QLatin1Char('!')))
            throw InvalidRequestError(QStringLiteral(
                "the data-file name \"%1\" begins with \"!\", which would end this file's list of "
                "data files").arg(name));
        return;
    }
    // The classic comment's name ends at the first blank or comma, so such a name would
    // be read back cut short and the run would look for another file.
    for (QChar c : name) {
        if (c.isSpace() || c == QLatin1Char(','))
            throw InvalidRequestError(QStringLiteral(
                "the data-file name \"%1\" holds a blank or a comma; this file records its data "
                "file in a comment whose name ends there, so it would be read back cut short - "
                "choose a file whose name and folder have neither").arg(name));
    }
}

} // namespace

bool may_be_job_header(QStringView stripped)
{
    return text::comment_opens_with(stripped, QLatin1String("job"));
}

// Returns the index of the header comment, not of the values, which stand on the next line; -1
// means there is no classic header.
int classic_main_row(const QStringList& lines)
{
    for (int i = 0; i < lines.size(); ++i)
        if (may_be_job_header(text::left_stripped(lines[i])) && OLD_HEADER_RE.match(text::trimmed(lines[i])).hasMatch())
            return i;
    return -1;
}

bool file_exists(const QString& path)
{
    return QFileInfo(path).isFile();
}

// A blank line or a pure comment ends the block, because neither has text before a comment. With a
// header at 10, values at 11 and 12 and a comment at 13, the result is {11, 12}; it is empty when
// nothing follows.
QList<int> values_rows(const QStringList& lines, int header)
{
    QList<int> rows;
    for (int i = header + 1; i < lines.size(); ++i) {
        if (text::trimmed(text::before_comment(lines[i])).isEmpty())
            break;
        rows.append(i);
    }
    return rows;
}

// Unlike values_rows, blank lines inside the list are skipped and only a line opening with "!" or
// the end of the file closes it. The first header found decides, even if its list has no entries.
std::optional<DataFileList> data_file_list(const QStringList& lines)
{
    for (int i = 0; i < lines.size(); ++i) {
        const QStringView s = text::left_stripped(lines[i]);
        if (!starts_with_bang(s) || !word_starts(first_word(s), QLatin1String("file"))
            || !DATA_FILES_HEADER_RE.match(s).hasMatch())
            continue;
        DataFileList list{i, {}};
        for (int j = i + 1; j < lines.size(); ++j) {
            const QStringView t = text::trimmed(lines[j]);
            if (t.startsWith(QLatin1Char('!')))
                break;
            if (!t.isEmpty())
                list.entries.append(j);
        }
        return list;
    }
    return std::nullopt;
}

// The temporary match lives until the end of the return expression, which keeps the captured view
// valid while it is parsed.
std::optional<int> declared_pattern_count(const QStringList& lines)
{
    const std::optional<int> line = declared_pattern_count_line(lines);
    if (!line)
        return std::nullopt;
    return text::parse_int(NPATT_RE.match(text::left_stripped(lines[*line])).capturedView(1));
}

std::optional<int> declared_pattern_count_line(const QStringList& lines)
{
    for (int i = 0; i < lines.size(); ++i) {
        const QStringView s = text::left_stripped(lines[i]);
        if (s.startsWith(QLatin1String("NPATT"), Qt::CaseInsensitive) && NPATT_RE.match(s).hasMatch())
            return i;
    }
    return std::nullopt;
}

// Only the first NPATT line counts. Tokens 0 and 1 are the keyword and the count, and reading
// stops at the first token that is no integer: "NPATT 3 1 0 1 <- Flags" gives {true, false, true}.
QList<bool> declared_pattern_flags(const QStringList& lines)
{
    for (const QString& line : lines) {
        const QStringView s = text::left_stripped(line);
        if (!s.startsWith(QLatin1String("NPATT"), Qt::CaseInsensitive) || !NPATT_RE.match(s).hasMatch())
            continue;
        QList<bool> flags;
        const QStringList tokens = text::tokens(text::before_comment(line));
        for (qsizetype i = 2; i < tokens.size(); ++i) {
            const std::optional<int> flag = text::parse_int(tokens[i]);
            if (!flag)
                break;
            flags.append(*flag != 0);
        }
        return flags;
    }
    return {};
}

// A pattern without a flag is not excluded: with "NPATT 3 1 0", pattern 2 is excluded but pattern
// 3 is not.
bool is_excluded_by_flag(const QStringList& lines, int pattern_number)
{
    const QList<bool> flags = declared_pattern_flags(lines);
    return pattern_number >= 1 && pattern_number <= flags.size() && !flags[pattern_number - 1];
}

// Takes the largest of several independent tallies rather than their sum, since the same pattern
// shows up in each of them. Two instrument headers, three Job rows and two file names give 3.
// Starting from 1 means that a file without such entries still counts as one pattern.
int written_pattern_count(const QStringList& lines)
{
    qsizetype written = 1;
    qsizetype instrument_headers = 0;
    bool npatt_seen = false;
    const int n = int(lines.size());
    for (int i = 0; i < n; ++i) {
        const QStringView s = text::left_stripped(lines[i]);
        if (!npatt_seen && s.startsWith(QLatin1String("NPATT"), Qt::CaseInsensitive) && NPATT_RE.match(s).hasMatch()) {
            // "NPATT 3 1 1 1 <- Flags ...": one flag per pattern after the count.
            npatt_seen = true;
            qsizetype flags = 0;
            const QList<text::TokenSpan> spans = text::token_spans(text::before_comment(s));
            // Words after the flags end the count, so trailing remarks on the line add nothing.
            for (qsizetype k = 2; k < spans.size() && text::is_number_text(s.mid(spans[k].start, spans[k].length)); ++k)
                ++flags;
            written = std::max(written, flags);
            continue;
        }
        if (!starts_with_bang(s))
            continue;
        const QStringView word = first_word(s);
        if ((word_starts(word, QLatin1String("lambda1")) && CW_HEADER_RE.match(s).hasMatch())
            || (word_starts(word, QLatin1String("bkpos")) && TOF_HEADER_RE.match(s).hasMatch())
            || ((s.size() > 1 && (s[1] == QLatin1Char('-') || s[1] == QLatin1Char('>')))
                && structure::SINGLE_CRYSTAL_HEADER_RE.match(s).hasMatch())) {
            // These headers are tallied over the whole file, one per pattern, whereas the row
            // tallies below are taken for each header block separately.
            written = std::max(written, ++instrument_headers);
            continue;
        }
        if ((word_starts(word, QLatin1String("job")) && PER_PATTERN_ROW_RE.match(s).hasMatch())
            || (word_starts(word, QLatin1String("ipr")) && NPATT_INS_HEADER_RE.match(s).hasMatch())) {
            const QList<int> rows = values_rows(lines, i);
            written = std::max(written, rows.size());
            // Moves to the last row read, so the loop's own step lands just after the block and
            // the rows are not scanned again.
            if (!rows.isEmpty())
                i = rows.last();
        }
    }
    // Done once after the scan, because data_file_list searches the whole file by itself.
    if (const auto list = data_file_list(lines))
        written = std::max(written, list->entries.size());
    // The tally is a qsizetype, which can be wider than int, so it is capped before the narrowing
    // cast.
    return int(std::min<qsizetype>(written, std::numeric_limits<int>::max()));
}

int held_pattern_count(const QStringList& lines)
{
    // Every pattern writes entries of its own (a flag on the NPATT line, a row under each
    // per-pattern header, a data-file name, an instrument header): a declared count above
    // them makes no pattern of its own, however many lines the file has.
    const int declared = std::max(1, declared_pattern_count(lines).value_or(1));
    // The smaller figure wins both ways: a declared 5 with two written gives 2, and a declared 2
    // with three written also gives 2. Without an NPATT count the result is 1.
    return std::min(declared, written_pattern_count(lines));
}

// Gives nothing when the text names no pattern, which lets find_patterns fall back on the header's
// position.
std::optional<int> pattern_of(QStringView text)
{
    const auto m = PATTERN_REF_RE.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return text::parse_int(m.capturedView(1));
}

// One pass gathers instrument headers and single-crystal marks by pattern number, and the loop at
// the end merges them with the file names. Patterns are built only after the pass because a Job
// row and the instrument header of the same pattern stand in different places. Entries numbered
// above the count are dropped.
QList<Pattern> find_patterns(const QStringList& lines)
{
    // Every pattern has entries of its own (its row under each per-pattern header, its data
    // file, its instrument header), so the file's count is bounded by what it writes:
    // "NPATT 2000000000" over 10,000 lines makes the patterns those lines write, not one
    // pattern per line that the tree would then test one by one.
    const int count = held_pattern_count(lines);

    struct Header {
        QString kind;
        int line = -1;
    };
    QHash<int, Header> headers; // pattern number -> first instrument header naming it
    QSet<int> integrated;       // patterns marked single crystal by Int or Cry
    int position = 0;
    const int n = static_cast<int>(lines.size());
    for (int i = 0; i < n; ++i) {
        const QStringView s = text::left_stripped(lines[i]);
        if (!starts_with_bang(s))
            continue;
        const QStringView word = first_word(s);
        QString kind;
        // The cheap word test stands first in each condition, so the costlier pattern runs only on
        // likely lines.
        if (word_starts(word, QLatin1String("lambda1")) && CW_HEADER_RE.match(s).hasMatch())
            kind = instruments::CW;
        else if (word_starts(word, QLatin1String("bkpos")) && TOF_HEADER_RE.match(s).hasMatch())
            kind = instruments::TOF;
        else if ((s.size() > 1 && (s[1] == QLatin1Char('-') || s[1] == QLatin1Char('>')))
                 && structure::SINGLE_CRYSTAL_HEADER_RE.match(s).hasMatch())
            kind = instruments::SINGLE_CRYSTAL;
        if (!kind.isEmpty()) {
            // Counts headers that name their pattern as well, so an unnumbered third header is
            // taken as pattern 3.
            ++position;
            // A single-pattern file's header names no pattern: its place in the file does.
            const int number = pattern_of(s).value_or(position);
            // A later header for the same number is ignored, so kind and line come from the first
            // one.
            if (!headers.contains(number))
                headers.insert(number, {kind, i});
            continue;
        }
        if (!word_starts(word, QLatin1String("job")))
            continue;
        if (PER_PATTERN_ROW_RE.match(s).hasMatch()) {
            const QList<int> rows = values_rows(lines, i);
            // The row's place under the header is its pattern number: the second row, k = 1, marks
            // pattern 2.
            for (int k = 0; k < rows.size(); ++k) {
                const QStringView row = text::before_comment(lines[rows[k]]);
                // Rows too short to reach the Int column are left unmarked; the count is checked
                // before the column is read.
                if (text::token_count(row) > INT_COLUMN && is_nonzero(text::token_at(row, INT_COLUMN)))
                    integrated.insert(k + 1);
            }
        } else if (OLD_HEADER_RE.match(s).hasMatch() && i + 1 < n) {
            // The classic layout keeps its single values row right under the header, and that row
            // can only speak for pattern 1.
            const QStringView row = lines[i + 1];
            if (text::token_count(row) > CRY_COLUMN && is_nonzero(text::token_at(row, CRY_COLUMN)))
                integrated.insert(1);
        }
    }

    const QStringList names = _data_files(lines);
    QList<Pattern> out;
    out.reserve(count);
    for (int number = 1; number <= count; ++number) {
        Pattern p;
        p.number = number;
        const auto it = headers.constFind(number);
        p.instrument_type = it != headers.constEnd() ? it->kind : instruments::UNKNOWN;
        p.header_line = it != headers.constEnd() ? it->line : -1;
        // A nonzero Int or Cry overrides the kind taken from the header, but header_line still
        // points to that header if there was one.
        if (integrated.contains(number))
            p.instrument_type = instruments::SINGLE_CRYSTAL;
        // Names go to patterns by position; a pattern beyond the last name gets an empty one.
        p.data_file = number <= names.size() ? names[number - 1] : QString();
        p.title = QStringLiteral("Pattern %1 - %2").arg(number).arg(instruments::label(p.instrument_type));
        out.append(p);
    }
    return out;
}

// Values come in file order and at most `first` of them are returned. The limit also stops the
// scan early, which spares a long file once enough rows have been seen.
QList<int> declared_jobs(const QStringList& lines, qsizetype first)
{
    QList<int> jobs;
    const int n = static_cast<int>(lines.size());
    for (int i = 0; i < n && jobs.size() < first; ++i) {
        const QStringView s = text::left_stripped(lines[i]);
        if (!may_be_job_header(s))
            continue;
        if (PER_PATTERN_ROW_RE.match(s).hasMatch()) {
            for (int row : values_rows(lines, i))
                if (const auto job = text::truncated_int(text::token_at(text::before_comment(lines[row]), JOB_COLUMN)))
                    jobs.append(*job);
        } else if (OLD_HEADER_RE.match(s).hasMatch() && i + 1 < n) {
            if (const auto job = text::truncated_int(text::token_at(lines[i + 1], JOB_COLUMN)))
                jobs.append(*job);
        }
    }
    // The limit is tested between lines, not between rows, so one header block can overshoot it:
    // with `first` 2 and three rows, the third is cut here.
    if (jobs.size() > first)
        jobs.resize(first);
    return jobs;
}

// Works like declared_jobs for the Ins value, whose column depends on the layout. The classic
// header gives one row, the next line; the multi-pattern header gives a row per pattern.
QList<int> declared_ins(const QStringList& lines, qsizetype first)
{
    QList<int> values;
    const int n = static_cast<int>(lines.size());
    for (int i = 0; i < n && values.size() < first; ++i) {
        const QStringView s = text::left_stripped(lines[i]);
        if (!may_be_ins_header(s))
            continue;
        if (CLASSIC_INS_HEADER_RE.match(s).hasMatch()) {
            if (i + 1 >= n)
                continue;
            const QStringView row = text::before_comment(lines[i + 1]);
            if (text::token_count(row) > CLASSIC_INS_COLUMN)
                if (const auto ins = text::truncated_int(text::token_at(row, CLASSIC_INS_COLUMN)))
                    values.append(*ins);
        } else if (NPATT_INS_HEADER_RE.match(s).hasMatch()) {
            for (int r : values_rows(lines, i)) {
                const QStringView row = text::before_comment(lines[r]);
                if (text::token_count(row) > NPATT_INS_COLUMN)
                    if (const auto ins = text::truncated_int(text::token_at(row, NPATT_INS_COLUMN)))
                        values.append(*ins);
            }
        }
    }
    if (values.size() > first)
        values.resize(first);
    return values;
}

// Goes by position in the list of Ins values and gives nothing for a number outside it.
std::optional<int> declared_ins_for(const QStringList& lines, int pattern_number)
{
    const QList<int> values = declared_ins(lines);
    if (pattern_number < 1 || pattern_number > values.size())
        return std::nullopt;
    return values[pattern_number - 1];
}

// True only if each Job found is above 1 in absolute value: {2, -3} passes, {2, 1} does not. A
// file with no readable Job gives false, so absence is not taken for a calculation.
bool is_pattern_calculation(const QStringList& lines)
{
    const QList<int> jobs = declared_jobs(lines);
    if (jobs.isEmpty())
        return false;
    for (int job : jobs)
        if (std::abs(job) <= 1)
            return false;
    return true;
}

// The list takes precedence, and the classic comment is consulted only when the list is absent or
// empty. The comment yields at most one name, which by position belongs to pattern 1.
QStringList _data_files(const QStringList& lines)
{
    QStringList names;
    if (const auto list = data_file_list(lines))
        for (int i : list->entries)
            names.append(text::trimmed(lines[i]).toString());
    if (!names.isEmpty())
        return names;
    const DatComment comment = dat_file_comment(lines);
    if (comment.line >= 0 && !comment.match.capturedView(1).isEmpty())
        names.append(comment.match.captured(1));
    return names;
}

// An empty string covers both a number out of range and a file that declares no name.
QString declared_data_file(const QStringList& lines, int pattern_number)
{
    const QStringList names = _data_files(lines);
    if (pattern_number < 1 || pattern_number > names.size())
        return {};
    return names[pattern_number - 1];
}

// Tries the declared names in order and returns the first that exists, whichever pattern it
// belongs to. Only when none exists does it look for a file with the control file's stem; use
// resolve_data_file_for when the pattern matters.
std::optional<QString> resolve_data_file(const QStringList& lines, const QString& qcf_path,
                                         const ExistsFn& exists_test)
{
    const ExistsFn exists = or_file_system(exists_test);
    const QString folder = folder_of(qcf_path);
    for (const QString& name : _data_files(lines)) {
        const QString candidate = joined(folder, name);
        if (exists(candidate))
            return candidate;
    }
    return same_stem_guess(qcf_path, exists);
}

std::optional<QString> resolve_data_file_for(const QStringList& lines, const QString& qcf_path,
                                             int pattern_number, const ExistsFn& exists_test)
{
    const ExistsFn exists = or_file_system(exists_test);
    const QString name = declared_data_file(lines, pattern_number);
    if (!name.isEmpty()) {
        const QString candidate = joined(folder_of(qcf_path), name);
        // A declared name that is not found ends the search. Falling back on the stem here would
        // pass off another file as the one named.
        return exists(candidate) ? std::optional<QString>(candidate) : std::nullopt;
    }
    // The control file's stem names the file, not one of its later patterns.
    if (pattern_number == 1)
        return same_stem_guess(qcf_path, exists);
    return std::nullopt;
}

// Applies only to files declaring two or more patterns; others give an empty list. Each remaining
// pattern is resolved on its own, so one pattern's file cannot hide another's absence.
QList<MissingDataFile> missing_data_files(const QStringList& lines, const QString& qcf_path, const ExistsFn& exists_test)
{
    const std::optional<int> declared = declared_pattern_count(lines);
    if (!declared || *declared < 2)
        return {};
    const ExistsFn exists = or_file_system(exists_test);
    const QList<bool> flags = declared_pattern_flags(lines);
    const int count = held_pattern_count(lines);
    // No more jobs are needed than there are patterns to check, so the count is passed as the
    // limit.
    const QList<int> jobs = declared_jobs(lines, count);
    QList<MissingDataFile> missing;
    for (int n = 1; n <= count; ++n) {
        // Patterns switched off by a zero flag need no data file; those past the last flag are
        // still checked.
        if (n <= flags.size() && !flags[n - 1])
            continue;
        // A Job above 1 in absolute value is a pattern calculation, which reads no measured data.
        // The sign is ignored, and a pattern without a Job is still checked.
        if (n <= jobs.size() && std::abs(jobs[n - 1]) > 1)
            continue;
        if (!resolve_data_file_for(lines, qcf_path, n, exists))
            missing.append({n, declared_data_file(lines, n)});
    }
    return missing;
}

// Works on a copy and returns the new lines. A pattern the file has no place for gives the lines
// back unchanged, without an error, while an unusable name throws. A list is edited where there is
// one; otherwise the classic comment is changed or created.
QStringList set_data_file(const QStringList& lines, const QString& name, int pattern_number)
{
    if (pattern_number < 1)
        return lines;
    if (const auto list = data_file_list(lines)) {
        if (pattern_number > list->entries.size())
            return lines;
        check_name(name, true);
        QStringList out = lines;
        // The whole line becomes the name, so any indentation of the old entry goes with it.
        out[list->entries[pattern_number - 1]] = name;
        return out;
    }
    // Without a list the file holds at most one name, which every reader gives to
    // pattern 1: writing there for another pattern would change pattern 1's file.
    if (pattern_number != 1)
        return lines;
    check_name(name, false);
    const DatComment comment = dat_file_comment(lines);
    QStringList out = lines;
    if (comment.line >= 0) {
        const QString& line = lines[comment.line];
        // The number of leading blanks, needed because the captures count from the stripped text.
        // In "  ! Files => DAT-file: a.dat" the name spans 21 to 26 there, but 23 to 28 in the
        // full line. An empty name has equal ends, so the new one is simply inserted.
        const qsizetype offset = line.size() - text::left_stripped(line).size();
        out[comment.line] = line.left(offset + comment.match.capturedStart(1)) + name
                            + line.mid(offset + comment.match.capturedEnd(1));
        return out;
    }
    // Must keep a form that DAT_FILE_COMMENT_RE matches, or the name could not be read back; the
    // comma ends the name.
    const QString new_comment = QStringLiteral("! Files => DAT-file: %1,  QCF-file: ").arg(name);
    for (int i = 0; i < lines.size(); ++i) {
        // The new comment goes right after the first COMM line, or to the top of the file when
        // there is none.
        if (text::trimmed(lines[i]).startsWith(QLatin1String("COMM"), Qt::CaseInsensitive)) {
            out.insert(i + 1, new_comment);
            return out;
        }
    }
    out.insert(0, new_comment);
    return out;
}

} // namespace edit_orvel::core::patterns
