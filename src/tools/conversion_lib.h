// The program's whole contact with the native conversion library (CIF and magnetic CIF to .qcf).
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace edit_orvel::tools::conversion_lib {

// The library's file name, the same on every platform.
inline const QString LIBRARY_NAME = QStringLiteral("edit_orvel_conv.dll");
inline constexpr int MAX_PHASES = 16;
// Bytes of one file-name slot of the combined call.
inline constexpr int PATH_SLOT = 512;

inline constexpr int XRAY = 0;
inline constexpr int NEUTRON_CW = 1;
inline constexpr int NEUTRON_TOF = -1;
inline const QList<int> JOBS{XRAY, NEUTRON_CW, NEUTRON_TOF};
inline const QStringList JOB_NAMES{QStringLiteral("X-ray, constant wavelength"), QStringLiteral("Neutron, constant wavelength"),
                                   QStringLiteral("Neutron, time of flight")};

// Result codes of the CIF conversions.
inline constexpr int OK = 0;
inline constexpr int IMPORT_ERROR = 1;
inline constexpr int IRF_ERROR = 2;
inline constexpr int OPEN_ERROR = 3;
// Result codes of the magnetic conversion.
inline constexpr int MCIF_OK = 0;
inline constexpr int MCIF_READ_ERROR = 1;
inline constexpr int MCIF_SSG_ERROR = 2;
inline constexpr int MCIF_GROUP_ERROR = 3;
inline constexpr int MCIF_OPEN_ERROR = 4;

const QMap<int, QString>& REASONS();
const QMap<int, QString>& MCIF_REASONS();

// The library cannot be used: its file is missing, it cannot be loaded or lacks an entry point.
class LibraryError : public std::runtime_error {
public:
    explicit LibraryError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

// What one conversion did.
struct Result {
    QString source;                 // the absolute input; for a combined call all of them, ", "-joined
    std::optional<QString> output;  // the control file this call wrote, or nothing
    int status = 0;
    QString messages;               // everything the converter printed
    QMap<int, QString> reasons;     // REASONS or MCIF_REASONS

    bool ok() const { return status == 0 && output.has_value(); }
    // A short phrase for the file's row: the converter's last ERROR line, else the code's phrase.
    QString reason() const;
};

// The options of the CIF conversions.
struct ConvertOptions {
    int ires = 0;
    QString irf_path;
    int job = XRAY;
    bool single_crystal = false;
    bool calculate = false;
    std::optional<double> wavelength;
    bool operator==(const ConvertOptions&) const = default;
};

QString library_path();
bool available();

// The input's path with its extension replaced by ".qcf".
QString default_output(const QString& input);
// Why a path cannot be handed to the library as it is (characters outside Latin-1, or a name
// of PATH_SLOT bytes or more), or nothing when it can.
std::optional<QString> unusable_name(const QString& name);

Result convert(const QString& input, const std::optional<QString>& output = std::nullopt, const ConvertOptions& options = {});
Result convert_mcif(const QString& input, const std::optional<QString>& output = std::nullopt);
Result convert_combined(const QStringList& inputs, const QString& output, const ConvertOptions& options = {});
QList<Result> convert_each(const QStringList& inputs, const ConvertOptions& options = {});
QList<Result> convert_mcif_each(const QStringList& inputs);

// The name of `path` as seen from `folder`: relative when it lies in or below it, else absolute.
QString name_seen_from(const QString& path, const QString& folder);
// The slots of the combined call: each name Latin-1, NUL-padded and cut to PATH_SLOT bytes.
QByteArray pack_names(const QStringList& names);

} // namespace edit_orvel::tools::conversion_lib
