// The archive of accepted states of a control file.
#include "core/history.h"

#include "core/file_write.h"
#include "core/patterns.h"
#include "core/prf_plot.h"
#include "core/single_crystal.h"
#include "core/sum_reader.h"
#include "core/text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace edit_orvel::core::history {

// Keeps numbered copies of a control file, and of its pattern file when it has just one, in a
// folder beside it, with a JSON index for what the copies cannot tell. archive takes a number from
// next_number, then writes the index, the copies and the index again. entries walks the folder and
// joins each readable copy to its index record in make_entry. The four-digit key links file names
// and records. Nothing is cached between calls: folder and index are read afresh. Failed reads and
// writes of the files being archived or restored end in ArchiveError, while a listing skips what
// it cannot read.
const QRegularExpression ENTRY_RE(QStringLiteral("^(\\d{4})\\.qcf$"), QRegularExpression::CaseInsensitiveOption);

namespace {

const QRegularExpression PATTERN_COPY_RE(QStringLiteral("^(\\d{4})\\.prf$"), QRegularExpression::CaseInsensitiveOption);
const QString TIMESTAMP_FORMAT = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

// Number 7 becomes "0007". The padding makes the order of names the order of numbers, which
// entries relies on when it sorts file names.
QString entry_key(int number)
{
    return QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0'));
}

QString entry_name(int number, const char* extension)
{
    return entry_key(number) + QLatin1String(extension);
}

// Gives an empty text for a path that does not exist.
QString file_timestamp(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.lastModified().toString(TIMESTAMP_FORMAT) : QString();
}

using Records = QMap<QString, QJsonObject>;

// A missing or damaged index is an empty one: it only ever costs labels, timestamps and
// per-pattern Chi2 values, never an entry.
Records read_index(const QDir& folder)
{
    Records records;
    QFile file(folder.filePath(QLatin1String(INDEX_NAME)));
    if (!file.open(QIODevice::ReadOnly))
        return records;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return records;
    const QJsonValue list = doc.object().value(QStringLiteral("entries"));
    if (!list.isObject())
        return records;
    const QJsonObject object = list.toObject();
    // Members that are not objects are left out here, and since write_index writes only these
    // records, they are gone from the file after the next write.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.value().isObject())
            records.insert(it.key(), it.value().toObject());
    return records;
}

void write_json_string(QByteArray& out, const QString& s)
{
    out += '"';
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"': out += "\\\""; break;
        case u'\\': out += "\\\\"; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        case u'\b': out += "\\b"; break;
        case u'\f': out += "\\f"; break;
        default:
            if (u < 0x20 || u > 0x7e)
                out += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0')).toLatin1();
            else
                out += char(u);
        }
    }
    out += '"';
}

// Declared ahead because objects and values write each other in turn.
void write_json(QByteArray& out, const QJsonValue& value, int depth);

void write_indent(QByteArray& out, int depth)
{
    // Two blanks a level: a member at depth 2 starts after four.
    out += '\n';
    out += QByteArray(2 * depth, ' ');
}

void write_json_object(QByteArray& out, const QJsonObject& object, int depth)
{
    if (object.isEmpty()) {
        out += "{}";
        return;
    }
    QStringList keys = object.keys();
    std::sort(keys.begin(), keys.end()); // sorted as texts: "10" before "2"
    out += '{';
    for (qsizetype i = 0; i < keys.size(); ++i) {
        write_indent(out, depth + 1);
        write_json_string(out, keys[i]);
        out += ": ";
        write_json(out, object.value(keys[i]), depth + 1);
        if (i + 1 < keys.size())
            out += ',';
    }
    write_indent(out, depth);
    out += '}';
}

void write_json(QByteArray& out, const QJsonValue& value, int depth)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        break;
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        break;
    case QJsonValue::Double: {
        // A number that Qt holds as an integer arrives here as a LongLong and is printed without a
        // fraction or an exponent. Other numbers take the shortest decimal form.
        const QVariant v = value.toVariant();
        if (v.typeId() == QMetaType::LongLong)
            out += QByteArray::number(v.toLongLong());
        else
            out += single_crystal::shortest_decimal(value.toDouble()).toLatin1();
        break;
    }
    case QJsonValue::String:
        write_json_string(out, value.toString());
        break;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        if (array.isEmpty()) {
            out += "[]";
            break;
        }
        out += '[';
        for (qsizetype i = 0; i < array.size(); ++i) {
            write_indent(out, depth + 1);
            write_json(out, array.at(i), depth + 1);
            if (i + 1 < array.size())
                out += ',';
        }
        write_indent(out, depth);
        out += ']';
        break;
    }
    case QJsonValue::Object:
        write_json_object(out, value.toObject(), depth);
        break;
    }
}

// The file holds the new bytes whole or, after a failure, the old ones: a full disk never
// empties the index or a state.
void write_atomically(const QString& path, const QByteArray& bytes)
{
    // Turns the writer's own error into ArchiveError and adds the path, so that callers of this
    // module have one type to catch.
    try {
        file_write::replace_file(path, bytes);
    } catch (const file_write::WriteError& e) {
        throw ArchiveError(QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(path), e.message()));
    }
}

void write_index(const QDir& folder, const Records& records)
{
    QJsonObject entries_object;
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        entries_object.insert(it.key(), it.value());
    QJsonObject top;
    top.insert(QStringLiteral("entries"), entries_object);
    QByteArray out;
    write_json_object(out, top, 0);
    out += '\n';
    write_atomically(folder.filePath(QLatin1String(INDEX_NAME)), out);
}

QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ArchiveError(QStringLiteral("Could not read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    // readAll returns whatever it got before an error, so the error state has to be checked
    // afterwards. Without that a cut-off read would be archived or restored as if it were the
    // whole file.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ArchiveError(QStringLiteral("Could not read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    return bytes;
}

QMap<int, double> pattern_chi2_of(const QJsonObject& record)
{
    QMap<int, double> values;
    const QJsonValue member = record.value(QStringLiteral("pattern_chi2"));
    if (!member.isObject())
        return values;
    const QJsonObject object = member.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // JSON keys are texts, so the pattern number is parsed back from the key. A key that is no
        // integer, or a value that is no number, is skipped without dropping the rest.
        const auto pattern = text::parse_int(it.key());
        if (pattern && it.value().isDouble())
            values.insert(*pattern, it.value().toDouble());
    }
    return values;
}

// Joins three sources: the index record gives timestamp, label and Chi2 values, the rows of the
// control file give statistics and shape, and the folder itself tells whether a pattern copy
// exists. An empty record is fine and costs only what it would have held.
Entry make_entry(int number, const QString& path, const QStringList& lines, const QJsonObject& record, const QDir& folder)
{
    Entry entry;
    entry.number = number;
    entry.path = path;
    entry.timestamp = record.value(QStringLiteral("timestamp")).toString();
    // Covers a copy without an index record as well as the empty timestamp that archive writes
    // before copying.
    if (entry.timestamp.isEmpty())
        entry.timestamp = file_timestamp(path);
    entry.label = record.value(QStringLiteral("label")).toString();
    // archive passes every line of the file here, but entries passes only what listing_rows lets
    // through. If the statistics or the shape come to need another kind of row, listing_rows must
    // keep it too, or a listed entry will differ from the one archive returned.
    entry.statistics = statistics::read(lines);
    entry.shape = shape_of(lines);
    const QString prf = folder.filePath(entry_name(number, ".prf"));
    if (QFileInfo(prf).isFile())
        entry.prf_path = prf;
    entry.pattern_chi2 = pattern_chi2_of(record);
    return entry;
}

bool contains_bytes(const char* row, qsizetype length, const char* word, bool ignore_case)
{
    const qsizetype n = qsizetype(qstrlen(word));
    // The row is a slice of the file's bytes with no terminator of its own, so the window must end
    // within length. For a row of 5 and a word of 5 only i = 0 is tried, and a longer word is
    // never compared.
    for (qsizetype i = 0; i + n <= length; ++i)
        if (ignore_case ? qstrnicmp(row + i, word, size_t(n)) == 0 : qstrncmp(row + i, word, size_t(n)) == 0)
            return true;
    return false;
}

// The rows of an archived control file that its listing reads, in file order and decoded
// as Latin-1: the comment rows ("!" first) that can carry a statistic ("="), a phase
// header ("phase") or the Nph header, the row under the Nph header, and the NPATT row.
// Everything else (the other headers, atom, profile and background rows: most of a large
// file) is never decoded or split.
QStringList listing_rows(const QByteArray& bytes)
{
    QStringList rows;
    const char* const data = bytes.constData();
    const qsizetype size = bytes.size();
    // True only for the line right after a comment that contains "Nph", not after other comments.
    // It lets the row of values under that header through, though the row carries no mark itself.
    bool after_comment = false;
    qsizetype start = 0;
    // An unterminated last line ends at size, so next becomes size + 1 and the loop stops. An
    // empty file makes one pass over an empty line and keeps nothing.
    while (start <= size) {
        // One line, ended by LF, CR LF or a lone CR as split_any_line_end takes them.
        qsizetype end = start;
        while (end < size && data[end] != '\n' && data[end] != '\r')
            ++end;
        qsizetype next = end + 1;
        // CR LF counts as one line end: in "a\r\nb" the first line ends at 1 and the next starts
        // at 3, not at an empty line at 2.
        if (end < size && data[end] == '\r' && end + 1 < size && data[end + 1] == '\n')
            ++next;
        if (end == size && start == size && size > 0 && (data[size - 1] == '\n' || data[size - 1] == '\r'))
            break; // the final line end opens no further line
        // Leading blanks and tabs are passed over for the tests only. The row is kept from start,
        // with its indentation.
        qsizetype first = start;
        while (first < end && (data[first] == ' ' || data[first] == '\t'))
            ++first;
        const bool comment = first < end && data[first] == '!';
        const qsizetype length = end - first;
        // "Nph" must match in exact case, while "phase" below and "NPATT" match in any case.
        const bool names_nph = comment && contains_bytes(data + first, length, "Nph", false);
        const bool wanted = comment
            && (names_nph || contains_bytes(data + first, length, "=", false) || contains_bytes(data + first, length, "phase", true));
        // The length test comes first so that the comparison stays inside the row.
        const bool npatt = length >= 5 && qstrnicmp(data + first, "NPATT", 5) == 0;
        if (wanted || npatt || after_comment)
            rows << QString::fromLatin1(data + start, end - start);
        after_comment = names_nph;
        start = next;
    }
    return rows;
}

// Gives nullopt instead of throwing, so that one unreadable copy does not stop the whole listing.
// A folder with an entry's name is turned away by the isFile test, yet next_number still counts
// its name.
std::optional<QStringList> read_archived(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return listing_rows(bytes);
}

} // namespace

QString history_dir(const QString& qcf_path)
{
    const QFileInfo info(QFileInfo(qcf_path).absoluteFilePath());
    // Only the last suffix is cut off: "a.b.qcf" has its history in "a.b_history". The path is
    // made absolute first, so a relative name leads to the same folder as its full path.
    return QDir(info.absolutePath()).filePath(info.completeBaseName() + QLatin1String(HISTORY_SUFFIX));
}

Shape shape_of(const QStringList& lines)
{
    const int phases = statistics::declared_phase_count(lines).value_or(0);
    int patterns = patterns::declared_pattern_count(lines).value_or(1);
    if (patterns == 0)
        patterns = 1;
    return {phases, patterns};
}

QList<Entry> entries(const QString& qcf_path)
{
    const QDir folder(history_dir(qcf_path));
    QList<Entry> found;
    if (!folder.exists())
        return found;
    const Records records = read_index(folder);
    // Hidden and system files are asked for too, and the choice is left to ENTRY_RE alone.
    QStringList names = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        const QRegularExpressionMatch match = ENTRY_RE.match(name);
        if (!match.hasMatch())
            continue;
        const QString path = folder.filePath(name);
        const std::optional<QStringList> lines = read_archived(path);
        if (!lines)
            continue;
        const QString key = match.captured(1);
        // A key missing from the index gives an empty record, so the copy is still listed, with
        // the file's own time and no label.
        found << make_entry(key.toInt(), path, *lines, records.value(key), folder);
    }
    return found;
}

// Takes the largest number among control copies, pattern copies and index keys. With 0001.qcf,
// 0003.prf and an index key "0005" the result is 6. Gaps below the largest number are not filled.
int next_number(const QString& qcf_path)
{
    const QDir folder(history_dir(qcf_path));
    if (!folder.exists())
        return 1;
    int highest = 0;
    // Every name of an entry counts, readable or not, and so does an archived pattern file
    // left without its control file: a new state must never pick up an old pattern.
    for (const QString& name : folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        QRegularExpressionMatch match = ENTRY_RE.match(name);
        if (!match.hasMatch())
            match = PATTERN_COPY_RE.match(name);
        if (match.hasMatch())
            highest = std::max(highest, match.captured(1).toInt());
    }
    const Records records = read_index(folder);
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        if (const auto number = text::parse_int(it.key()))
            highest = std::max(highest, *number);
    return highest + 1;
}

Entry archive(const QString& qcf_path, const QString& label)
{
    const QFileInfo info(QFileInfo(qcf_path).absoluteFilePath());
    // The control file and its pattern file are read before the folder or the index is touched, so
    // a read failure throws with the history unchanged. These bytes are also what is copied, while
    // the decoded lines serve only for analysis.
    const QByteArray control = read_bytes(info.absoluteFilePath());
    const QStringList lines = text::split_any_line_end(QString::fromLatin1(control));
    // The one pattern file of a file that refines one pattern, found as the pattern dock finds
    // it: "<stem>.prf" for the classic layout, and for a single pattern in the multi-pattern
    // layout the newer of "<stem>.prf" and "<stem>_1.prf". A file of several patterns has
    // one file per pattern, none of which an entry holds.
    std::optional<QByteArray> pattern;
    // A file that declares no pattern count, or a count of 0, is treated as having one pattern.
    if (const std::optional<int> count = patterns::declared_pattern_count(lines); !count || *count <= 1) {
        const QList<std::pair<int, QString>> files = prf_plot::prf_files_beside(info.absoluteFilePath());
        // Only a file listed first as pattern 1 is taken. Without one the entry is archived with
        // no pattern copy.
        if (!files.isEmpty() && files.first().first == 1)
            pattern = read_bytes(files.first().second);
    }

    const QString dir_path = history_dir(qcf_path);
    if (!QDir().mkpath(dir_path))
        throw ArchiveError(QStringLiteral("Could not create the history folder %1.").arg(QDir::toNativeSeparators(dir_path)));
    const QDir folder(dir_path);
    const int number = next_number(qcf_path);
    // Number 10000 would give a five-digit name, which ENTRY_RE does not match, so the copy would
    // never be listed.
    if (number > MAX_ENTRY_NUMBER)
        throw ArchiveError(QStringLiteral("The history of %1 is full: it holds states up to number %2.")
                               .arg(info.fileName())
                               .arg(MAX_ENTRY_NUMBER));
    const QString key = entry_key(number);

    // The number is taken in the index before anything is copied: should a copy fail, the
    // next archive still moves past it.
    Records records = read_index(folder);
    QJsonObject record = records.value(key);
    // The time is not known until the copy exists, so it stays empty in this first write and is
    // filled in by the second.
    record.insert(QStringLiteral("timestamp"), QString());
    record.insert(QStringLiteral("label"), label);
    records.insert(key, record);
    write_index(folder, records);

    // The pattern file first: an entry is listed once its control file is there, and then
    // it is whole.
    std::optional<QString> prf_path;
    if (pattern) {
        prf_path = folder.filePath(entry_name(number, ".prf"));
        write_atomically(*prf_path, *pattern);
    }
    const QString copy = folder.filePath(entry_name(number, ".qcf"));
    write_atomically(copy, control);

    QMap<int, double> chi2;
    const QString sum = info.dir().filePath(info.completeBaseName() + QStringLiteral(".sum"));
    // A missing or unreadable summary only leaves the Chi2 values empty; the state is archived all
    // the same.
    if (const auto summary = sum_reader::read_latin1_lines(sum))
        chi2 = sum_reader::read_pattern_chi2(*summary);

    // The time is that of the new copy, so it tells when the state was archived, not when the
    // control file was last edited.
    record.insert(QStringLiteral("timestamp"), file_timestamp(copy));
    if (!chi2.isEmpty()) {
        QJsonObject values;
        for (auto it = chi2.cbegin(); it != chi2.cend(); ++it)
            values.insert(QString::number(it.key()), it.value());
        record.insert(QStringLiteral("pattern_chi2"), values);
    } else {
        // Keeps Chi2 values that the record may already have held from being shown for this state.
        record.remove(QStringLiteral("pattern_chi2"));
    }
    records.insert(key, record);
    write_index(folder, records);

    Entry entry = make_entry(number, copy, lines, record, folder);
    entry.prf_path = prf_path;
    return entry;
}

// Does nothing without a folder. The index goes with the copies, so once the folder is gone
// next_number begins at 1 again.
void clear(const QString& qcf_path)
{
    QDir folder(history_dir(qcf_path));
    if (folder.exists())
        folder.removeRecursively();
}

// Compares each entry only with the one before it, so equal shapes that are not neighbours stay
// apart. Shapes (1,1), (1,1), (2,1), (1,1) give three groups, of 2, 1 and 1 entries. The isEmpty
// test must come first because last() needs an element.
QList<QList<Entry>> segments(const QList<Entry>& list)
{
    QList<QList<Entry>> groups;
    for (const Entry& entry : list) {
        if (groups.isEmpty() || groups.last().last().shape != entry.shape)
            groups.append(QList<Entry>());
        groups.last() << entry;
    }
    return groups;
}

void set_label(const QString& qcf_path, int number, const QString& label)
{
    const QDir folder(history_dir(qcf_path));
    if (!folder.exists())
        return;
    Records records = read_index(folder);
    const QString key = entry_key(number);
    QJsonObject record = records.value(key);
    // A number without a record gets its copy's file time now, while an existing record keeps its
    // other members and changes only its label. A record is made even if the number has no copy,
    // and next_number then counts it.
    if (!records.contains(key))
        record.insert(QStringLiteral("timestamp"), file_timestamp(folder.filePath(entry_name(number, ".qcf"))));
    record.insert(QStringLiteral("label"), label);
    records.insert(key, record);
    write_index(folder, records);
}

void restore(const QString& qcf_path, const Entry& entry)
{
    const QFileInfo info(QFileInfo(qcf_path).absoluteFilePath());
    // The archived file is read in full before the working file is replaced, so a failed read
    // leaves the working file as it was.
    write_atomically(info.absoluteFilePath(), read_bytes(entry.path));
    // An entry without a pattern copy leaves the working pattern file alone. Otherwise the copy
    // goes to "<stem>.prf", even if it was archived from "<stem>_1.prf".
    if (entry.prf_path)
        write_atomically(info.dir().filePath(info.completeBaseName() + QStringLiteral(".prf")), read_bytes(*entry.prf_path));
}

} // namespace edit_orvel::core::history
