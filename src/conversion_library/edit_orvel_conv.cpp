// The stand-in of the native conversion library: the same three C entry points, converting
// CIF files with the program's own CIF reader into control files of the chosen job.
#include "conversion_library/qcf_writer.h"
#include "core/file_write.h"
#include "core/resources.h"
#include "core/text.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <exception>

#if defined(_WIN32)
#define EDIT_ORVEL_CONV_EXPORT extern "C" __declspec(dllexport)
#else
#define EDIT_ORVEL_CONV_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using namespace edit_orvel::conversion_library;

// Everything the conversion prints goes to the log file, never to the process's streams.
class Log {
public:
    explicit Log(const char* path) : file_(path && *path ? std::fopen(path, "ab") : nullptr) {}
    ~Log()
    {
        if (file_)
            std::fclose(file_);
    }
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    void line(const QString& text)
    {
        if (!file_)
            return;
        const QByteArray bytes = text.toLatin1();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file_);
        std::fputc('\n', file_);
    }
    void error(const QString& text) { line(QStringLiteral(" => ERROR: ") + text); }

private:
    std::FILE* file_;
};

// Reads one named CIF (relative to the current folder) into a phase; nothing after a logged error.
std::optional<Phase> read_phase(const QString& name, Log& log)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        log.error(QStringLiteral("cannot open %1: %2").arg(name, file.errorString()));
        return std::nullopt;
    }
    const QString text = QString::fromLatin1(file.readAll());
    try {
        Phase phase = phase_from_cif(text, QFileInfo(name).completeBaseName());
        log.line(QStringLiteral(" => %1: space group %2, %3 atom%4").arg(name, phase.space_group).arg(phase.atoms.size())
                     .arg(edit_orvel::core::text::plural(phase.atoms.size())));
        log.line(QStringLiteral(" => %1: %2").arg(name, phase.occupancy_note));
        return phase;
    } catch (const std::exception& e) {
        log.error(QStringLiteral("%1: %2").arg(name, QString::fromUtf8(e.what())));
        return std::nullopt;
    }
}

int write_output(const QString& output, const QStringList& sources, const QList<Phase>& phases, const Job& job, Log& log)
{
    // Lets the program's tests play a faulty library that reports success without writing.
    if (qEnvironmentVariableIsSet("EDIT_ORVEL_CONV_SUCCEED_WITHOUT_WRITING")) {
        log.line(QStringLiteral(" => %1 not written (as asked)").arg(output));
        return 0;
    }
    const QByteArray bytes = control_file(sources, phases, job).toLatin1();
    try {
        edit_orvel::core::file_write::replace_file(output, bytes);
    } catch (const edit_orvel::core::file_write::WriteError& e) {
        log.error(QStringLiteral("cannot write %1: %2").arg(output, e.message()));
        return 3;
    }
    log.line(QStringLiteral(" => %1 written with %2 phase%3").arg(output).arg(phases.size())
                 .arg(edit_orvel::core::text::plural(phases.size())));
    return 0;
}

int convert(const QStringList& inputs, const char* output_name, int ires, const char* irf_path, int job, int single_crystal,
            int calculate, const char* log_path, int* status)
{
    Log log(log_path);
    int code = 1;
    try {
        log.line(QStringLiteral(" Working folder: %1").arg(QDir::currentPath()));
        if (ires != 0 || (irf_path && *irf_path)) {
            // The stand-in builds no resolution function from a file.
            log.error(QStringLiteral("cannot read the resolution file %1").arg(QString::fromLatin1(irf_path ? irf_path : "")));
            code = 2;
        } else {
            QList<Phase> phases;
            bool all = true;
            for (const QString& input : inputs) {
                log.line(QStringLiteral(" Reading %1").arg(input));
                if (std::optional<Phase> phase = read_phase(input, log))
                    phases << *phase;
                else
                    all = false;
            }
            if (all && !phases.isEmpty()) {
                Job chosen{job, single_crystal != 0, calculate != 0};
                code = write_output(QString::fromLatin1(output_name), inputs, phases, chosen, log);
            }
        }
    } catch (...) {
        log.error(QStringLiteral("the conversion failed unexpectedly"));
        code = 1;
    }
    if (status)
        *status = code;
    return code;
}

} // namespace

EDIT_ORVEL_CONV_EXPORT int cif_to_qcf(const char* input_name, const char* output_name, int ires, const char* irf_path, int job,
                                      int single_crystal, int calculate, const char* log_path, int* status)
{
    return convert({QString::fromLatin1(input_name ? input_name : "")}, output_name ? output_name : "", ires, irf_path, job,
                   single_crystal, calculate, log_path, status);
}

EDIT_ORVEL_CONV_EXPORT int cifs_to_multiphase_qcf(const char* packed_names, int count, const char* output_name, int ires,
                                                  const char* irf_path, int job, int single_crystal, int calculate,
                                                  const char* log_path, int* status)
{
    QStringList inputs;
    for (int i = 0; packed_names && i < count && i < 16; ++i) {
        // A slot is 512 bytes; a name that fills it has no NUL, and nothing past it is read.
        const char* slot = packed_names + qsizetype(i) * 512;
        inputs << QString::fromLatin1(slot, qsizetype(strnlen(slot, 512)));
    }
    if (inputs.isEmpty()) {
        Log log(log_path);
        log.error(QStringLiteral("no files given"));
        if (status)
            *status = 1;
        return 1;
    }
    return convert(inputs, output_name ? output_name : "", ires, irf_path, job, single_crystal, calculate, log_path, status);
}

EDIT_ORVEL_CONV_EXPORT int mcif_to_qcf(const char* input_name, const char* output_name, const char* log_path, int* status)
{
    Log log(log_path);
    const QString name = QString::fromLatin1(input_name ? input_name : "");
    log.line(QStringLiteral(" Reading %1").arg(name));
    int code = 1;
    try {
        // This converter builds no magnetic model (moments, magnetic space group) and reads a
        // magnetic CIF only as far as a plain one goes (its magnetic group name is none it
        // knows): whatever that reading meets, the last word says why nothing was written.
        const bool nuclear = read_phase(name, log).has_value();
        // Where the editor loads this library from, which is where the suite's own goes.
        const QString here = edit_orvel::core::resources::resource_path(QStringLiteral("resources/tools/edit_orvel_conv.dll"));
        log.error(QStringLiteral("%1: %2magnetic CIF files are not converted by the conversion library built with the editor; "
                                 "the Tessorak suite's own library converts them, put in this one's place (%3)")
                      .arg(name, nuclear ? QStringLiteral("building the magnetic model is not supported - ") : QString(),
                           QDir::toNativeSeparators(here)));
    } catch (...) {
        log.error(QStringLiteral("the conversion failed unexpectedly"));
    }
    Q_UNUSED(output_name);
    if (status)
        *status = code;
    return code;
}
