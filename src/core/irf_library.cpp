// The personal resolution-file library and its index.
#include "core/irf_library.h"

#include "core/errors.h"
#include "core/file_bytes.h"
#include "core/file_write.h"
#include "core/irf.h"
#include "core/single_crystal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace edit_orvel::core::irf_library {

namespace {

// A JSON string with every character outside printable ASCII as a "\u" escape.
QString json_string(const QString& s)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"': out += QStringLiteral("\\\""); break;
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        case u'\b': out += QStringLiteral("\\b"); break;
        case u'\f': out += QStringLiteral("\\f"); break;
        default:
            if (u < 0x20 || u > 0x7e)
                out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

QString json_number(double value)
{
    return single_crystal::shortest_decimal(value);
}

// A missing key, a null or a number gives the fallback, but an empty string counts as a value and
// is kept.
QString text_or(const QJsonObject& o, const char* key, const QString& fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : fallback;
}

double now_seconds()
{
    // Seconds since the Unix epoch with milliseconds as the fraction: 1700000000123 ms gives
    // 1700000000.123.
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Each character other than a letter, digit, "-" or "_" becomes "_", and underscores at both ends
// are then removed: "Lab 1 (Cu)" turns into "Lab_1__Cu_" and then "Lab_1__Cu". A label with
// nothing left, such as "***", gives "irf". The result need not be unique; add_file sees to that.
QString id_from(const QString& label)
{
    QString id;
    for (const QChar c : label)
        id += c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') ? c : QLatin1Char('_');
    while (id.startsWith(QLatin1Char('_')))
        id.remove(0, 1);
    while (id.endsWith(QLatin1Char('_')))
        id.chop(1);
    return id.isEmpty() ? QStringLiteral("irf") : id;
}

// A copy that is whole or not made: a full disk leaves no cut-off file in the library.
void copy_whole(const QString& from, const QString& to)
{
    try {
        file_write::replace_file(to, file_bytes::read_file(from));
    } catch (const FormatError& e) {
        // Reading and writing failures both leave as irf::FileError, the type the rest of the
        // library throws for file trouble.
        throw irf::FileError(e.message());
    }
}

} // namespace

bool LibraryEntry::type_mismatch() const
{
    // A file that suggests nothing cannot disagree. A suggested "TOF" filed under "CW" is a
    // mismatch, and so is a suggested "CW" filed under "Unknown".
    return suggested_type != QLatin1String("Unknown") && suggested_type != instrument_type;
}

// Gathers all that default_library_path depends on, so that function works from its argument alone
// and can be given any environment. Unset variables arrive as empty strings.
Environment current_environment()
{
    Environment env;
#ifdef Q_OS_WIN
    env.windows = true;
#endif
    env.appdata = qEnvironmentVariable("APPDATA");
    env.xdg_data_home = qEnvironmentVariable("XDG_DATA_HOME");
    env.home = QDir::homePath();
    return env;
}

QString default_library_path(const Environment& env)
{
    // An empty APPDATA falls back to the home folder; without this the path would be relative to
    // the working directory.
    if (env.windows)
        return QDir(env.appdata.isEmpty() ? env.home : env.appdata).filePath(QStringLiteral("TessorakEditor/irf"));
    if (!env.xdg_data_home.isEmpty())
        return QDir(env.xdg_data_home).filePath(QStringLiteral("tessorak-editor/irf"));
    return QDir(env.home).filePath(QStringLiteral(".local/share/tessorak-editor/irf"));
}

IrfLibrary::IrfLibrary(const std::optional<QString>& library_folder)
    : folder(library_folder.value_or(default_library_path(current_environment())))
{
    // load finds the index through folder, which the initialiser list has already set. An entry
    // without an id or file name makes load throw, and then no library object is created.
    load();
}

QString IrfLibrary::index_path() const
{
    return QDir(folder).filePath(INDEX_FILENAME);
}

void IrfLibrary::load()
{
    // Everything is reset first, so a missing index file simply means an empty library.
    entries.clear();
    defaults.clear();
    index_unreadable_ = false;
    QFile f(index_path());
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        // The library opens empty, but the flag makes the next save put the existing index aside
        // before it writes a new one.
        index_unreadable_ = true;
        return;
    }
    const QByteArray bytes = f.readAll();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        index_unreadable_ = true;
        return;
    }
    const QJsonObject root = doc.object();
    for (const QJsonValue& v : root.value(QLatin1String("entries")).toArray()) {
        const QJsonObject o = v.toObject();
        // These two have no sensible default: the id is how entries are found and the file name
        // leads to the copy. An array element that is not an object reads as an empty one and is
        // refused here too.
        for (const char* key : {"id", "filename"})
            if (!o.value(QLatin1String(key)).isString())
                throw OutOfRangeError(QStringLiteral("an entry of %1 has no \"%2\"").arg(index_path(), QLatin1String(key)));
        LibraryEntry e;
        e.entry_id = o.value(QLatin1String("id")).toString();
        // Falls back on the id, so it has to be read after it.
        e.label = text_or(o, "label", e.entry_id);
        e.filename = o.value(QLatin1String("filename")).toString();
        e.instrument_type = text_or(o, "instrument_type", QStringLiteral("Unknown"));
        e.suggested_type = text_or(o, "suggested_type", QStringLiteral("Unknown"));
        e.source_path = text_or(o, "source_path", QString());
        const double added = o.value(QLatin1String("added")).toDouble(0.0);
        // A missing, non-numeric or zero time is replaced by the present one, which reaches the
        // file only with the next save.
        e.added = added != 0.0 ? added : now_seconds();
        e.notes = text_or(o, "notes", QString());
        entries.append(e);
    }
    const QJsonObject d = root.value(QLatin1String("defaults")).toObject();
    // A value that is not a string is read as an empty id.
    for (auto it = d.begin(); it != d.end(); ++it)
        defaults.append({it.key(), it.value().toString()});
}

// Writes the JSON by hand to keep the fields in the order listed below; QJsonObject would sort
// them by key. An empty library gives "entries": [] and "defaults": {} on two indented lines
// between the braces, with no line end after the last one.
QString IrfLibrary::index_text() const
{
    QString out = QStringLiteral("{\n  \"entries\": ");
    if (entries.isEmpty()) {
        out += QStringLiteral("[]");
    } else {
        out += QStringLiteral("[\n");
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const LibraryEntry& e = entries[i];
            // The second of each pair is finished JSON text, already quoted and escaped where it
            // is a string, so the loop below must not quote it again.
            const QList<QPair<QString, QString>> fields = {
                {QStringLiteral("id"), json_string(e.entry_id)},
                {QStringLiteral("label"), json_string(e.label)},
                {QStringLiteral("filename"), json_string(e.filename)},
                {QStringLiteral("instrument_type"), json_string(e.instrument_type)},
                {QStringLiteral("suggested_type"), json_string(e.suggested_type)},
                {QStringLiteral("source_path"), json_string(e.source_path)},
                {QStringLiteral("added"), json_number(e.added)},
                {QStringLiteral("notes"), json_string(e.notes)},
            };
            out += QStringLiteral("    {\n");
            for (qsizetype k = 0; k < fields.size(); ++k)
                out += QStringLiteral("      ") + json_string(fields[k].first) + QStringLiteral(": ") + fields[k].second
                       + (k + 1 < fields.size() ? QStringLiteral(",\n") : QStringLiteral("\n"));
            out += QStringLiteral("    }") + (i + 1 < entries.size() ? QStringLiteral(",\n") : QStringLiteral("\n"));
        }
        out += QStringLiteral("  ]");
    }
    out += QStringLiteral(",\n  \"defaults\": ");
    if (defaults.isEmpty()) {
        out += QStringLiteral("{}");
    } else {
        out += QStringLiteral("{\n");
        for (qsizetype i = 0; i < defaults.size(); ++i)
            out += QStringLiteral("    ") + json_string(defaults[i].first) + QStringLiteral(": ")
                   + json_string(defaults[i].second) + (i + 1 < defaults.size() ? QStringLiteral(",\n") : QStringLiteral("\n"));
        out += QStringLiteral("  }");
    }
    return out + QStringLiteral("\n}");
}

void IrfLibrary::save()
{
    // mkpath also succeeds when the folder already exists, so a first save and later ones take the
    // same path.
    if (!QDir().mkpath(folder))
        throw irf::FileError(QStringLiteral("cannot create the folder %1").arg(folder));
    // The existence test covers an index that has been deleted since load; there is nothing to put
    // aside then.
    if (index_unreadable_ && QFile::exists(index_path())) {
        QString keep = index_path() + QStringLiteral(".unreadable");
        // Earlier kept copies are not overwritten: the names tried are ".unreadable",
        // ".unreadable_2", ".unreadable_3" and so on.
        for (int n = 2; QFile::exists(keep); ++n)
            keep = index_path() + QStringLiteral(".unreadable_%1").arg(n);
        copy_whole(index_path(), keep);
        // Cleared only after the copy is made. If copy_whole throws, the old index is still in
        // place and the next save tries again.
        index_unreadable_ = false;
    }
    try {
        file_write::replace_file(index_path(), index_text().toUtf8());
    } catch (const file_write::WriteError& e) {
        throw irf::FileError(e.message());
    }
}

LibraryEntry IrfLibrary::add_file(const QString& source_path, const std::optional<QString>& label,
                                  const std::optional<QString>& instrument_type, const QString& notes)
{
    // Parsing comes first, so a source that cannot be read throws before a folder or a copy is
    // made. A layout that only the catch-all accepts is still added, with "Unknown" as its
    // suggested type.
    const irf::IrfFile parsed = irf::load(source_path);
    const QFileInfo source(source_path);
    LibraryEntry e;
    // Drops only the last extension: "a.b.irf" gets the label "a.b".
    e.label = label.value_or(source.completeBaseName());
    if (!QDir().mkpath(folder))
        throw irf::FileError(QStringLiteral("cannot create the folder %1").arg(folder));
    const QDir dir(folder);
    QString name = source.fileName();
    const QString suffix = source.suffix().isEmpty() ? QString() : QLatin1Char('.') + source.suffix();
    const QString stem = suffix.isEmpty() ? name : name.left(name.size() - suffix.size());
    // The number goes before the extension: if "lab.irf" is taken, "lab_2.irf" is tried, then
    // "lab_3.irf". A name without an extension gets it at the end.
    for (int n = 2; QFile::exists(dir.filePath(name)); ++n)
        name = stem + QStringLiteral("_%1").arg(n) + suffix;
    copy_whole(source_path, dir.filePath(name));
    QFile copied(dir.filePath(name));
    // Setting the time needs an open file, and ReadWrite opens it without emptying it. If it
    // cannot be opened, the copy keeps its own time and the file is added all the same.
    if (copied.open(QIODevice::ReadWrite)) {
        copied.setFileTime(source.lastModified(), QFileDevice::FileModificationTime);
        copied.close();
    }
    e.filename = name;
    const QString base_id = id_from(e.label);
    e.entry_id = base_id;
    // Two files may carry the same label, but ids must differ because find stops at the first
    // match: the second "Lab" gets "Lab_2".
    for (int n = 2; find(e.entry_id); ++n)
        e.entry_id = base_id + QStringLiteral("_%1").arg(n);
    e.suggested_type = parsed.suggested_type;
    // The caller's choice wins, while suggested_type keeps what the file itself indicates;
    // type_mismatch compares the two.
    e.instrument_type = instrument_type.value_or(parsed.suggested_type);
    e.source_path = source.absoluteFilePath();
    e.added = now_seconds();
    e.notes = notes;
    entries.append(e);
    save();
    return e;
}

// The pointer leads into entries, so it must not be used after a call that adds, removes or
// reloads entries.
const LibraryEntry* IrfLibrary::find(const QString& entry_id) const
{
    for (const LibraryEntry& e : entries)
        if (e.entry_id == entry_id)
            return &e;
    return nullptr;
}

// Returns copies in library order, so unlike the result of find they outlive later changes to the
// library.
QList<LibraryEntry> IrfLibrary::entries_of_type(const QString& type) const
{
    QList<LibraryEntry> out;
    for (const LibraryEntry& e : entries)
        if (e.instrument_type == type)
            out.append(e);
    return out;
}

QString IrfLibrary::path_of(const LibraryEntry& entry) const
{
    // The index is a file anyone can edit: its file name must name a file in the folder.
    if (entry.filename.isEmpty() || entry.filename.contains(QLatin1Char('/')) || entry.filename.contains(QLatin1Char('\\'))
        || entry.filename == QLatin1String(".") || entry.filename == QLatin1String(".."))
        throw InvalidRequestError(QStringLiteral("the library entry %1 names a file outside the library folder")
                                      .arg(entry.entry_id));
    // Both parsed and remove get their path here, so the name is checked before a file is read or
    // deleted.
    return QDir(folder).filePath(entry.filename);
}

irf::IrfFile IrfLibrary::parsed(const LibraryEntry& entry) const
{
    // The copy is read afresh on each call, so a change made to it on disk shows at once; nothing
    // is cached.
    return irf::load(path_of(entry));
}

const LibraryEntry* IrfLibrary::default_for(const QString& instrument_type) const
{
    for (const auto& [type, id] : defaults)
        if (type == instrument_type)
            return find(id);
    return nullptr;
}

// Throws instead of returning -1. The methods that change an entry call it first, so an unknown id
// stops them with nothing altered.
qsizetype IrfLibrary::index_of(const QString& entry_id) const
{
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries[i].entry_id == entry_id)
            return i;
    throw OutOfRangeError(QStringLiteral("the library has no entry %1").arg(entry_id));
}

void IrfLibrary::save_or_restore(const QList<LibraryEntry>& old_entries, const QList<QPair<QString, QString>>& old_defaults)
{
    try {
        // The caller has already changed the lists in memory. If they cannot be written, the old
        // ones come back and the exception goes on, so memory does not run ahead of the index on
        // disk.
        save();
    } catch (...) {
        entries = old_entries;
        defaults = old_defaults;
        throw;
    }
}

void IrfLibrary::reclassify(const QString& entry_id, const QString& instrument_type)
{
    const qsizetype i = index_of(entry_id);
    // Taken before the change, as it is what a failed save puts back. Qt lists share their data
    // until one is modified, so the copy costs little.
    const auto old_entries = entries;
    entries[i].instrument_type = instrument_type;
    // Only entries has changed, so defaults is passed as its own old state and a restore leaves it
    // as it is.
    save_or_restore(old_entries, defaults);
}

void IrfLibrary::rename(const QString& entry_id, const QString& label)
{
    const qsizetype i = index_of(entry_id);
    const auto old_entries = entries;
    // The id stays: defaults and anything else that names the entry keep finding it.
    entries[i].label = label;
    save_or_restore(old_entries, defaults);
}

void IrfLibrary::remove(const QString& entry_id)
{
    const qsizetype i = index_of(entry_id);
    // Worked out while the entry is still in the list. An entry with a file name that path_of
    // refuses throws here, before anything is changed.
    const QString copy = path_of(entries[i]);
    // Another entry may share the copy (an index edited by hand): it is kept then.
    bool shared = false;
    for (qsizetype k = 0; k < entries.size(); ++k)
        shared = shared || (k != i && entries[k].filename == entries[i].filename);
    const auto old_entries = entries;
    const auto old_defaults = defaults;
    entries.removeAt(i);
    // Defaults for any type that name this entry go with it, so none is left pointing at a missing
    // id.
    defaults.removeIf([&](const QPair<QString, QString>& d) { return d.second == entry_id; });
    // The index goes first: a failed save leaves the copy and the entry as they were.
    save_or_restore(old_entries, old_defaults);
    QFile f(copy);
    // A copy that is already gone is no failure. If deleting fails, both lists are put back and
    // saved again, so the index once more lists the file that is still in the folder.
    if (!shared && f.exists() && !f.remove()) {
        const QString why = f.errorString();
        entries = old_entries;
        defaults = old_defaults;
        save();
        throw irf::FileError(why);
    }
}

void IrfLibrary::set_default(const QString& instrument_type, const std::optional<QString>& entry_id)
{
    // Called only for its exception: a default must name an entry that exists.
    if (entry_id)
        index_of(*entry_id);
    const auto old_defaults = defaults;
    qsizetype at = -1;
    for (qsizetype k = 0; k < defaults.size(); ++k)
        if (defaults[k].first == instrument_type)
            at = k;
    if (!entry_id) {
        // There is no default to clear, so the index is not rewritten.
        if (at < 0)
            return;
        defaults.removeAt(at);
    } else if (at >= 0) {
        // A type has one default: setting "CW" again replaces its id in place, while a type not
        // yet listed is appended.
        defaults[at].second = *entry_id;
    } else {
        defaults.append({instrument_type, *entry_id});
    }
    save_or_restore(entries, old_defaults);
}

} // namespace edit_orvel::core::irf_library
