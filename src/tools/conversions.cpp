// The conversion table and the small services of one conversion.
#include "tools/conversions.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace edit_orvel::tools::conversions {

// Holds a table of conversions as data plus callables, and the operations on one entry. An entry
// with a converter works in-process by passing its input to conversion_lib; the argument, standard
// input and output path builders serve runs of an external program instead. Callers get an entry
// from CONVERSIONS or by_key and check available before convert_one, which throws std::logic_error
// when no converter is set.
bool Conversion::available() const
{
    return converter && conversion_lib::available();
}

Result Conversion::convert_one(const QString& input, const std::optional<ConvertOptions>& options) const
{
    if (!converter)
        throw std::logic_error("this conversion runs a program, not the conversion library");
    return converter(input, options);
}

Result Conversion::convert_combined(const QStringList& inputs, const QString& qcf_path,
                                    const std::optional<ConvertOptions>& options) const
{
    if (!combined_converter)
        throw std::logic_error("this conversion has no combined mode");
    return combined_converter(inputs, qcf_path, options);
}

QString fill(const QString& text, const QString& input)
{
    const QFileInfo info(input);
    QString out = text;
    out.replace(QLatin1String("{input}"), info.fileName());
    // Only the last extension goes: "/data/a.b.cif" gives "a.b.cif" for {input} and "a.b" for
    // {stem}. The folder is dropped, so the filled name resolves only from the input's own folder.
    out.replace(QLatin1String("{stem}"), info.completeBaseName());
    return out;
}

QStringList Conversion::build_args(const QString& input) const
{
    QStringList args;
    // Each template part stays one argument, so a file name with spaces is not split.
    for (const QString& part : arg_template)
        args << fill(part, input);
    return args;
}

std::optional<QString> Conversion::build_stdin(const QString& input) const
{
    // Nothing differs from an empty text here: run_tool attaches the null device when its
    // stdin_text is unset.
    if (!stdin_template)
        return std::nullopt;
    return fill(*stdin_template, input);
}

QString Conversion::expected_output(const QString& input) const
{
    // A relative input is resolved against the current directory, so "data/a.b.cif" yields an
    // absolute path ending in "data/a.b.qcf".
    const QFileInfo info(QFileInfo(input).absoluteFilePath());
    return QDir(info.absolutePath()).filePath(info.completeBaseName() + output_suffix);
}

const QList<Conversion>& CONVERSIONS()
{
    // Built once on first use, so references to the table stay valid afterwards.
    static const QList<Conversion> table = [] {
        Conversion cif;
        cif.key = QStringLiteral("cif2qcf");
        cif.title = QStringLiteral("From CIF...");
        cif.input_filter = QStringLiteral("Crystallographic Information File (*.cif)");
        cif.executable = QStringLiteral("cif2qcf");
        cif.arg_template = {QStringLiteral("{input}")};
        cif.description = QStringLiteral("Builds a starting .qcf refinement file from a crystal structure in CIF format.");
        cif.converter = [](const QString& input, const std::optional<ConvertOptions>& options) {
            return conversion_lib::convert(input, std::nullopt, options.value_or(ConvertOptions{}));
        };
        cif.job_options = true;
        cif.combined_converter = [](const QStringList& inputs, const QString& qcf_path, const std::optional<ConvertOptions>& options) {
            return conversion_lib::convert_combined(inputs, qcf_path, options.value_or(ConvertOptions{}));
        };

        Conversion mcif;
        mcif.key = QStringLiteral("mcif2qcf");
        mcif.title = QStringLiteral("From mCIF (magnetic)...");
        mcif.input_filter = QStringLiteral("Magnetic CIF (*.mcif *.cif)");
        mcif.executable = QStringLiteral("mcif2qcf");
        mcif.arg_template = {QStringLiteral("{input}")};
        mcif.description = QStringLiteral("Builds a starting .qcf refinement file from a magnetic structure in mCIF format.");
        // The options are ignored, and with no combined_converter set, convert_combined throws for
        // this entry.
        mcif.converter = [](const QString& input, const std::optional<ConvertOptions>&) {
            return conversion_lib::convert_mcif(input);
        };
        return QList<Conversion>{cif, mcif};
    }();
    return table;
}

// Matches the key exactly, including case, and returns a copy of the entry.
std::optional<Conversion> by_key(const QString& key)
{
    for (const Conversion& conversion : CONVERSIONS())
        if (conversion.key == key)
            return conversion;
    return std::nullopt;
}

} // namespace edit_orvel::tools::conversions
