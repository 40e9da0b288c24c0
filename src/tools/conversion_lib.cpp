// Loads the conversion library, hands it names as it expects them and reads back what it did.
#include "tools/conversion_lib.h"

#include "core/file_write.h"
#include "core/resources.h"
#include "core/single_crystal.h"
#include "core/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QTemporaryFile>

#include <filesystem>
#include <mutex>

namespace edit_orvel::tools::conversion_lib {

// Converts structure files to .qcf by calling functions of a separately built library, loaded on
// first use. A conversion makes its paths absolute, describes the job in a Call, has refusal check
// the names, and lets run make the call under a process-wide lock with the current folder changed
// and the messages captured. Names the library cannot take and failures it reports come back as a
// Result whose reason() explains them; an unusable library or a failed edit of the finished file
// throws LibraryError. The output is set when the status is right and the file was really written.
const QMap<int, QString>& REASONS()
{
    static const QMap<int, QString> table{
        {IMPORT_ERROR, QStringLiteral("the structure could not be read")},
        {IRF_ERROR, QStringLiteral("the instrumental resolution file could not be read")},
        {OPEN_ERROR, QStringLiteral("the .qcf could not be written")},
    };
    return table;
}

// Kept apart from REASONS because the magnetic entry point has its own set of codes; convert_mcif
// passes this table along so that reason() reads the status with the right one.
const QMap<int, QString>& MCIF_REASONS()
{
    static const QMap<int, QString> table{
        {MCIF_READ_ERROR, QStringLiteral("the magnetic structure could not be read")},
        {MCIF_SSG_ERROR, QStringLiteral("the superspace group could not be built")},
        {MCIF_GROUP_ERROR, QStringLiteral("the symmetry operators do not close into a group")},
        {MCIF_OPEN_ERROR, QStringLiteral("the .qcf could not be written")},
    };
    return table;
}

// Prefers the library's own words to the table. " => ERROR: no files given" loses its blanks and
// arrow, then the word ERROR and the colon, leaving "no files given". Without an ERROR line the
// status is looked up, and a status that is not in the table gives an empty string.
QString Result::reason() const
{
    const QStringList lines = messages.split(QLatin1Char('\n'));
    // Read from the end, so with several errors the last one reported is given.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        QString line = it->trimmed();
        qsizetype start = 0;
        while (start < line.size() && (line[start] == QLatin1Char('=') || line[start] == QLatin1Char('>')))
            ++start;
        line = line.mid(start).trimmed();
        if (!line.startsWith(QLatin1String("ERROR"), Qt::CaseInsensitive))
            continue;
        QString rest = line.mid(5);
        qsizetype from = 0, to = rest.size();
        const auto trimmable = [](QChar c) { return c.isSpace() || c == QLatin1Char(':'); };
        while (from < to && trimmable(rest[from]))
            ++from;
        while (to > from && trimmable(rest[to - 1]))
            --to;
        rest = rest.mid(from, to - from);
        // A line with nothing after ERROR is returned whole, so the caller still gets some text.
        return rest.isEmpty() ? line : rest;
    }
    return reasons.value(status);
}

QString library_path()
{
    return core::resources::resource_path(QStringLiteral("resources/tools/") + LIBRARY_NAME);
}

bool available()
{
    return QFileInfo(library_path()).isFile();
}

// Just the last suffix is replaced: /data/a.b.cif gives /data/a.b.qcf, beside the input and
// independent of the current folder.
QString default_output(const QString& input)
{
    const QFileInfo info(QFileInfo(input).absoluteFilePath());
    return QDir(info.absolutePath()).filePath(info.completeBaseName() + QStringLiteral(".qcf"));
}

// The library is handed plain Latin-1 bytes, and a character beyond that range would be altered on
// conversion and name a different file. Once this is ruled out a character is one byte, so size()
// is the byte count.
std::optional<QString> unusable_name(const QString& name)
{
    for (const QChar c : name)
        if (c.unicode() > 0xFF)
            return QStringLiteral("the name %1 holds characters outside Latin-1, which the converter cannot take").arg(name);
    // A name must leave a byte for the closing zero in its slot: PATH_SLOT - 1 bytes pass and
    // PATH_SLOT bytes are refused.
    if (name.size() >= PATH_SLOT)
        return QStringLiteral("the name %1 is %2 bytes long; the converter takes names of at most %3 bytes")
            .arg(name).arg(name.size()).arg(PATH_SLOT - 1);
    return std::nullopt;
}

// Short names matter because of the slot limit. Seen from /data, /data/in/x.cif becomes in/x.cif,
// while /other/x.cif would need a leading ".." and stays absolute.
QString name_seen_from(const QString& path, const QString& folder)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString relative = QDir(folder).relativeFilePath(absolute);
    if (relative.isEmpty() || relative.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(relative))
        return absolute;
    return relative;
}

// Lays the names out in equal slots, so name i starts at byte i * PATH_SLOT and no separators are
// needed. The number of names has to travel beside the buffer.
QByteArray pack_names(const QStringList& names)
{
    QByteArray packed;
    packed.reserve(names.size() * PATH_SLOT);
    for (const QString& name : names) {
        // The cut keeps the padding length below from going negative. Names that passed
        // unusable_name are shorter than a slot and so end in at least one zero byte.
        QByteArray slot = name.toLatin1().left(PATH_SLOT);
        slot.append(QByteArray(PATH_SLOT - slot.size(), '\0'));
        packed.append(slot);
    }
    return packed;
}

namespace {

using CifToQcf = int (*)(const char*, const char*, int, const char*, int, int, int, const char*, int*);
using CifsToMultiphase = int (*)(const char*, int, const char*, int, const char*, int, int, int, const char*, int*);
using McifToQcf = int (*)(const char*, const char*, const char*, int*);

// The resolved addresses are cast to these pointer types unchecked, so the argument lists above
// must match the library's exports exactly; a mismatch would show up at the call, not at loading.
struct Entries {
    CifToQcf cif_to_qcf = nullptr;
    CifsToMultiphase cifs_to_multiphase_qcf = nullptr;
    McifToQcf mcif_to_qcf = nullptr;
};

// One conversion at a time in the whole process: each sets the process's current folder.
std::mutex& conversion_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// Loads once and hands out the same table afterwards. It is stored after all three functions have
// been found, so a failed attempt throws and the next call tries again.
const Entries& entries()
{
    static std::mutex mutex;
    static std::optional<Entries> loaded;
    std::lock_guard<std::mutex> lock(mutex);
    if (loaded)
        return *loaded;
    // Looked for before loading, so that a library not yet built gets a message saying how to
    // build it instead of the loader's own error.
    const QString path = library_path();
    if (!QFileInfo(path).isFile())
        throw LibraryError(QStringLiteral("%1 is not built: build the target edit_orvel_conv of this project (see README.md, "
                                          "\"The conversion library\"), which puts it at %2")
                               .arg(LIBRARY_NAME, path));
    // Never deleted, so never unloaded: the library stays for the life of the process, held
    // where it is still reachable at exit.
    static QLibrary* library = nullptr;
    if (!library)
        library = new QLibrary(path);
    if (!library->isLoaded() && !library->load()) {
        const QString error = library->errorString();
        // Dropped after a failed load so that a later attempt starts with a new QLibrary, for
        // instance once the file has been replaced.
        delete library;
        library = nullptr;
        throw LibraryError(QStringLiteral("%1 could not be loaded: %2").arg(LIBRARY_NAME, error));
    }
    Entries found;
    found.cif_to_qcf = reinterpret_cast<CifToQcf>(library->resolve("cif_to_qcf"));
    found.cifs_to_multiphase_qcf = reinterpret_cast<CifsToMultiphase>(library->resolve("cifs_to_multiphase_qcf"));
    found.mcif_to_qcf = reinterpret_cast<McifToQcf>(library->resolve("mcif_to_qcf"));
    if (!found.cif_to_qcf || !found.cifs_to_multiphase_qcf || !found.mcif_to_qcf)
        throw LibraryError(QStringLiteral("%1 lacks an entry point: %2").arg(LIBRARY_NAME, library->errorString()));
    loaded = found;
    return *loaded;
}

// Sets the process's current folder for its life and always sets the old one back.
class CurrentFolder {
public:
    // The old folder is recorded before the change, as the member is initialised ahead of the
    // constructor body.
    explicit CurrentFolder(const QString& folder) : previous_(QDir::currentPath()) { QDir::setCurrent(folder); }
    ~CurrentFolder() { QDir::setCurrent(previous_); }
    // A copy would set the old folder back a second time, at the end of its own life.
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    QString previous_;
};

// The capture file: created empty and closed before the call, read and deleted after it.
class CaptureFile {
public:
    CaptureFile()
    {
        QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("edit_orvel_XXXXXX.log")));
        // Without this the file would vanish when the local object goes out of scope at the end of
        // the constructor. What is wanted is a closed, empty file that the library can open by
        // name.
        file.setAutoRemove(false);
        // If no file can be made the path stays empty; read() then gives no text and the
        // destructor has nothing to delete.
        if (file.open())
            path_ = file.fileName();
    }
    ~CaptureFile()
    {
        if (!path_.isEmpty())
            QFile::remove(path_);
    }
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    const QString& path() const { return path_; }
    QString read() const
    {
        QFile file(path_);
        if (path_.isEmpty() || !file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(file.readAll());
    }

private:
    QString path_;
};

// What a file looked like before a call, to tell whether the call wrote it.
struct Stamp {
    bool exists = false;
    std::filesystem::file_time_type time;
    std::uintmax_t size = 0;
};

Stamp stamp_of(const QString& path)
{
    Stamp stamp;
    std::error_code error;
    const std::filesystem::path p(QFile::encodeName(path).toStdString());
    if (!std::filesystem::is_regular_file(p, error))
        return stamp;
    stamp.time = std::filesystem::last_write_time(p, error);
    stamp.size = std::filesystem::file_size(p, error);
    stamp.exists = !error;
    return stamp;
}

// A status of 0 counts only when this call left a file there that it created or changed: an
// older file of that name must not pass for the call's work.
bool written_by_call(const QString& path, const Stamp& before)
{
    // A file that was not there before counts as soon as it exists. For an older one the time or
    // the size must differ; a rewrite of equal length can show in the time alone.
    const Stamp after = stamp_of(path);
    if (!after.exists)
        return false;
    return !before.exists || after.time != before.time || after.size != before.size;
}

// Words the refusal like a line of the library's own output, so reason() extracts it by the same
// route as a real error.
Result refused(const QString& source, int status, const QString& why, const QMap<int, QString>& reasons)
{
    return Result{source, std::nullopt, status, QStringLiteral(" => ERROR: ") + why, reasons};
}

// Single-crystal files come from the library with Cry 1 and no wavelength; a calculation
// needs Cry 4 and the trailer that carries the wavelength.
void apply_calculation_post_edit(const QString& path, double wavelength)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw LibraryError(QStringLiteral("the converted file %1 could not be read again: %2").arg(path, in.errorString()));
    // Latin-1 maps every byte to one character and back, so text the edit does not touch is
    // written back with the same bytes.
    QString text = QString::fromLatin1(in.readAll());
    in.close();
    // Line ends are brought to a bare newline before splitting, or each line would carry a stray
    // carriage return into set_cry. On Windows the pairs are put back before writing.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    lines = core::single_crystal::set_cry(lines, 4);
    lines += core::single_crystal::build_calculation_trailer(wavelength);
    QString joined = lines.join(QLatin1Char('\n'));
#ifdef Q_OS_WIN
    joined.replace(QLatin1String("\n"), QLatin1String("\r\n"));
#endif
    try {
        core::file_write::replace_file(path, joined.toLatin1());
    } catch (const core::file_write::WriteError& e) {
        // Turned into LibraryError so that callers have one exception type to handle for a failed
        // conversion.
        throw LibraryError(QStringLiteral("the converted file %1 could not be written again: %2").arg(path, e.message()));
    }
}

// All four conditions must hold. A missing wavelength or one of 0 leaves the file as the library
// wrote it.
bool wants_post_edit(const ConvertOptions& options)
{
    return options.single_crystal && options.calculate && options.wavelength && *options.wavelength != 0.0;
}

// What one call of the library is handed: the inputs and the output by their names as seen
// from the folder it runs in, and how its result codes read.
struct Call {
    QString source;      // what the result names as its input
    QString target;      // the absolute output
    QString folder;      // the call's current folder
    QStringList inputs;  // the inputs' names as seen from it
    QString output;      // the output's name as seen from it
    int ok_status = OK;
    int refused_status = IMPORT_ERROR;
    const QMap<int, QString>* reasons = nullptr;
};

Call call_from(const QString& source, const QStringList& inputs, const QString& target, const QString& folder,
               const QMap<int, QString>& reasons, int ok_status, int refused_status)
{
    // Filled by position, so the order of the members in Call must not change without changing
    // this line. The table is held by address and has to outlive the Call, which the static tables
    // do.
    Call call{source, target, folder, {}, name_seen_from(target, folder), ok_status, refused_status, &reasons};
    for (const QString& input : inputs)
        call.inputs << name_seen_from(input, folder);
    return call;
}

// Why the call cannot be made as it stands (a name, or another text such as the resolution
// file, that the library cannot take), or nothing.
std::optional<Result> refusal(const Call& call, const QStringList& more = {})
{
    // Tests the names as the library will see them, after shortening: a deep folder does no harm
    // when the file lies inside it, but an output elsewhere counts with its full path.
    for (const QString& name : call.inputs + QStringList{call.output} + more)
        if (const std::optional<QString> why = unusable_name(name))
            return refused(call.source, call.refused_status, *why, *call.reasons);
    return std::nullopt;
}

// Runs `library_call(capture path, status)` from the call's folder, one conversion at a time,
// and counts the output only when the call wrote it; a calculation's file gets its trailer.
template <class LibraryCall>
Result run(const Call& call, const std::optional<double>& post_edit_wavelength, LibraryCall library_call)
{
    // Taken before anything else and released last, after the capture file is deleted, since
    // locals are destroyed in reverse order. Stamping, the call and the later edit thus form one
    // unit among conversions.
    std::lock_guard<std::mutex> lock(conversion_mutex());
    CaptureFile capture;
    // Must come before the call, or there would be nothing to compare the output with.
    const Stamp before = stamp_of(call.target);
    int status = -1;
    {
        // The inner scope puts the old folder back as soon as the library returns, also if
        // something throws. The steps after it use absolute paths and do not depend on the folder.
        CurrentFolder here(call.folder);
        library_call(capture.path().toLatin1(), &status);
    }
    Result result{call.source, std::nullopt, status, capture.read(), *call.reasons};
    // With a good status but no written file, the result keeps that status and has no output, so
    // callers should look at the output and not just at the status.
    if (status == call.ok_status && written_by_call(call.target, before)) {
        result.output = call.target;
        if (post_edit_wavelength)
            apply_calculation_post_edit(call.target, *post_edit_wavelength);
    }
    return result;
}

std::optional<double> post_edit_wavelength(const ConvertOptions& options)
{
    return wants_post_edit(options) ? options.wavelength : std::nullopt;
}

} // namespace

Result convert(const QString& input, const std::optional<QString>& output, const ConvertOptions& options)
{
    // Comes first, so an unusable library throws before any name is examined.
    const Entries& library = entries();
    const QString source = QFileInfo(input).absoluteFilePath();
    const QString target = output ? QFileInfo(*output).absoluteFilePath() : default_output(source);
    // Runs in the input's own folder, which reduces its name to the bare file name: /data/x.cif is
    // passed as x.cif and the default output as x.qcf.
    const Call call = call_from(source, {source}, target, QFileInfo(source).absolutePath(), REASONS(), OK, IMPORT_ERROR);
    // The resolution file's path is passed on as written, without name_seen_from, but must meet
    // the same limits on characters and length.
    if (const std::optional<Result> refused_call = refusal(call, {options.irf_path}))
        return *refused_call;
    return run(call, post_edit_wavelength(options), [&](const QByteArray& capture, int* status) {
        // The temporary byte arrays live until the end of this full expression, so the pointers
        // stay valid throughout the call.
        library.cif_to_qcf(call.inputs.first().toLatin1().constData(), call.output.toLatin1().constData(), options.ires,
                           options.irf_path.toLatin1().constData(), options.job, options.single_crystal ? 1 : 0,
                           options.calculate ? 1 : 0, capture.constData(), status);
    });
}

Result convert_mcif(const QString& input, const std::optional<QString>& output)
{
    const Entries& library = entries();
    const QString source = QFileInfo(input).absoluteFilePath();
    const QString target = output ? QFileInfo(*output).absoluteFilePath() : default_output(source);
    // Uses the magnetic table and codes; a name that cannot be passed is reported with
    // MCIF_READ_ERROR. No wavelength is handed to run, so the file gets no calculation trailer.
    const Call call =
        call_from(source, {source}, target, QFileInfo(source).absolutePath(), MCIF_REASONS(), MCIF_OK, MCIF_READ_ERROR);
    if (const std::optional<Result> refused_call = refusal(call))
        return *refused_call;
    return run(call, std::nullopt, [&](const QByteArray& capture, int* status) {
        library.mcif_to_qcf(call.inputs.first().toLatin1().constData(), call.output.toLatin1().constData(), capture.constData(),
                            status);
    });
}

Result convert_combined(const QStringList& inputs, const QString& output, const ConvertOptions& options)
{
    // Answered before the library is loaded, so an empty list gives a Result even where the
    // library is absent.
    if (inputs.isEmpty())
        return refused(QString(), IMPORT_ERROR, QStringLiteral("no files given"), REASONS());
    const Entries& library = entries();
    QStringList taken;
    // Takes at most MAX_PHASES files, in the order given; later ones are neither converted nor
    // listed in the result's source.
    for (const QString& input : inputs.mid(0, MAX_PHASES))
        taken << QFileInfo(input).absoluteFilePath();
    const QString target = QFileInfo(output).absoluteFilePath();
    // The inputs may come from several folders, so the call runs in the output's folder; inputs
    // outside it are passed with absolute names.
    const Call call = call_from(taken.join(QStringLiteral(", ")), taken, target, QFileInfo(target).absolutePath(), REASONS(), OK,
                                IMPORT_ERROR);
    if (const std::optional<Result> refused_call = refusal(call, {options.irf_path}))
        return *refused_call;
    // Held in a named variable because the library gets a bare pointer into it, which must stay
    // valid while run executes the lambda.
    const QByteArray packed = pack_names(call.inputs);
    return run(call, post_edit_wavelength(options), [&](const QByteArray& capture, int* status) {
        library.cifs_to_multiphase_qcf(packed.constData(), int(call.inputs.size()), call.output.toLatin1().constData(),
                                       options.ires, options.irf_path.toLatin1().constData(), options.job,
                                       options.single_crystal ? 1 : 0, options.calculate ? 1 : 0, capture.constData(), status);
    });
}

// Results follow the order of the inputs, one for each. A file that fails leaves a Result without
// output and the loop goes on, but a LibraryError ends it and the results gathered so far are
// lost.
QList<Result> convert_each(const QStringList& inputs, const ConvertOptions& options)
{
    QList<Result> results;
    for (const QString& input : inputs)
        results << convert(input, std::nullopt, options);
    return results;
}

// Works one file at a time like convert_each, with every output placed beside its input under the
// default name.
QList<Result> convert_mcif_each(const QStringList& inputs)
{
    QList<Result> results;
    for (const QString& input : inputs)
        results << convert_mcif(input);
    return results;
}

} // namespace edit_orvel::tools::conversion_lib
