// Instrumental resolution files (".irf"): the parsed contents and the registry of format readers.
#pragma once

#include "core/errors.h"

#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace edit_orvel::core::instrument_parameters {
struct ProfileKind;
}

namespace edit_orvel::core::irf {

// Raised by parse when no handler accepts a text (not with the catch-all in the registry).
EDIT_ORVEL_REFUSAL(IrfFormatError);

// One bank's section of a multi-bank file: the keywords written under its banner.
struct IrfBank {
    int number = 1;                               // the number its banner names, else its place
    QList<QPair<QString, QStringList>> values;    // as IrfFile::values, this section's alone
    bool operator==(const IrfBank&) const = default;
};

// The contents of one resolution file.
struct IrfFile {
    QString raw_text;
    QString format;                               // "keyword" or "unsupported"
    QString suggested_type = QStringLiteral("Unknown");
    QList<QPair<QString, QStringList>> values;    // upper-case keyword -> its values, first appearance order
    QStringList unknown;                          // lines read as nothing, verbatim
    std::optional<QString> source_path;
    // The sections of a file that writes one per detector bank ("! ----  Bank 1", or a
    // profile number written again), in file order; empty for a file of one section, whose
    // `values` are then the whole reading. `values` keeps the last value of each keyword.
    QList<IrfBank> banks;
    QList<QPair<QString, QStringList>> preamble;  // a multi-bank file's keywords before its first bank

    bool is_understood() const { return !values.isEmpty(); }
    // The file as its bank at 0-based `index` alone: the keywords written before the first
    // bank, then the bank's own over them; no banks of its own.
    IrfFile bank_alone(qsizetype index) const;
    // The values of a keyword (looked up in upper case), or nothing.
    const QStringList* values_of(const QString& keyword) const;
    // The text of a keyword's value at `index`, or nothing. The time-of-flight calibration
    // written as ZD2TOF (Zero, Dtt1, Dtt2) answers for D2TOF (Dtt1, Dtt2, Dtt_1overd, Zero)
    // when the file has no D2TOF.
    std::optional<QString> value_text(const QString& keyword, qsizetype index) const;
    // The keyword's value at `index` as a number, or `fallback`.
    std::optional<double> get_number(const QString& keyword, int index = 0,
                                     std::optional<double> fallback = std::nullopt) const;
    // One-line summary: the suggested type, "NPROF=%g", "lambda=%.5g".
    QString describe() const;
};

// A reader of one layout of resolution file.
class FormatHandler {
public:
    virtual ~FormatHandler() = default;
    virtual QString name() const = 0;
    virtual bool can_read(const QString& text) const = 0;
    virtual IrfFile read(const QString& text, const std::optional<QString>& source_path) const = 0;
};

// The keyword layout ("WAVE 1.54 1.54 0.5", ...), read in full.
class KeywordFormat : public FormatHandler {
public:
    QString name() const override { return QStringLiteral("keyword"); }
    bool can_read(const QString& text) const override;
    IrfFile read(const QString& text, const std::optional<QString>& source_path) const override;
};

// The catch-all: keeps every non-blank line and reads no values.
class UnsupportedFormat : public FormatHandler {
public:
    QString name() const override { return QStringLiteral("unsupported"); }
    bool can_read(const QString&) const override { return true; }
    IrfFile read(const QString& text, const std::optional<QString>& source_path) const override;
};

// Optional blanks and "!" or "#": a comment line.
extern const QRegularExpression COMMENT_RE;
// Optional blanks, a keyword (A-Z, then A-Z, 0-9, "_", "/"), at least one blank, the rest.
extern const QRegularExpression KEYWORD_RE;
// The file's profile number: PROF, or NPROF when PROF is absent, not a number or 0.
std::optional<double> profile_number(const IrfFile& file);
// Profile numbers that make a file time of flight.
inline const QList<int> TOF_PROFILES = {9, 10};

// The ordered registry: KeywordFormat, then the catch-all.
QList<std::shared_ptr<const FormatHandler>>& HANDLERS();
// Inserts a handler at `position`, by default just before the catch-all.
void register_handler(std::shared_ptr<const FormatHandler> handler, std::optional<int> position = std::nullopt);

// The IrfFile of the first handler that accepts the text.
IrfFile parse(const QString& text, const std::optional<QString>& source_path = std::nullopt);
// The file read as UTF-8 (undecodable bytes replaced) and parsed; throws FileError when it
// cannot be read.
IrfFile load(const QString& path);

// A file that cannot be opened or read, with the system's error text.
EDIT_ORVEL_REFUSAL(FileError);

// The file's kind when it is one of the kinds a control file can take, else nothing.
const instrument_parameters::ProfileKind* find_kind(const IrfFile& file);

} // namespace edit_orvel::core::irf
