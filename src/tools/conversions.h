// The conversions offered in the Create menu and on the toolbar, described as data.
#pragma once

#include "tools/conversion_lib.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace edit_orvel::tools::conversions {

using conversion_lib::ConvertOptions;
using conversion_lib::Result;

// Converts one input with the options a window collected (nothing without an options row).
using OneConverter = std::function<Result(const QString& input, const std::optional<ConvertOptions>& options)>;
// Converts every input into the one output path.
using CombinedConverter = std::function<Result(const QStringList& inputs, const QString& qcf_path,
                                               const std::optional<ConvertOptions>& options)>;

// One offered conversion.
struct Conversion {
    QString key;
    QString title;
    QString input_filter;
    QString executable;                     // the converter program's base name
    QStringList arg_template;               // "{input}" and "{stem}" are filled per input
    std::optional<QString> stdin_template;
    QString output_suffix = QStringLiteral(".qcf");
    QString description;
    OneConverter converter;                 // empty: the conversion runs the program instead
    bool job_options = false;
    CombinedConverter combined_converter;   // empty: no combined mode

    bool available() const;
    Result convert_one(const QString& input, const std::optional<ConvertOptions>& options) const;
    Result convert_combined(const QStringList& inputs, const QString& qcf_path, const std::optional<ConvertOptions>& options) const;
    QStringList build_args(const QString& input) const;
    std::optional<QString> build_stdin(const QString& input) const;
    QString expected_output(const QString& input) const;
};

// "{input}" becomes the input's base name and "{stem}" that name without its extension.
QString fill(const QString& text, const QString& input);

// The shipped conversions, in menu order.
const QList<Conversion>& CONVERSIONS();
std::optional<Conversion> by_key(const QString& key);

} // namespace edit_orvel::tools::conversions
