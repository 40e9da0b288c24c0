// Instrumental resolution files: the keyword reader, the catch-all and the handler registry.
#include "core/irf.h"

#include "core/instrument_parameters.h"
#include "core/instrument_qcf.h"
#include "core/text.h"

#include <QFile>

namespace edit_orvel::core::irf {

// Turns the text of a resolution file into an IrfFile and answers questions about it. load reads
// the bytes and hands them to parse, which offers the text to the handlers in registry order and
// uses the first that accepts it. KeywordFormat fills the merged values and, for a file with
// several sections, the separate banks; UnsupportedFormat only keeps the lines. The lookups on
// IrfFile work from the merged values, so to query one bank, take bank_alone first and ask its
// result.
const QRegularExpression COMMENT_RE(QStringLiteral("\\A\\s*[!#]"));
const QRegularExpression KEYWORD_RE(QStringLiteral("\\A\\s*([A-Z][A-Z0-9_/]*)\\s+(.*)\\z"));

// The pointer leads into this object's own list: it ends with the IrfFile and must not be kept
// across a change to values.
const QStringList* IrfFile::values_of(const QString& keyword) const
{
    const QString key = keyword.toUpper();
    for (const auto& entry : values)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

std::optional<QString> IrfFile::value_text(const QString& keyword, qsizetype index) const
{
    const QString key = keyword.toUpper();
    // A D2TOF line that is present but too short gives nothing here; the ZD2TOF values stand in
    // only when D2TOF is absent altogether.
    if (const QStringList* v = values_of(key))
        return index >= 0 && index < v->size() ? std::optional<QString>(v->at(index)) : std::nullopt;
    if (key == QLatin1String("D2TOF")) {
        // D2TOF's places in ZD2TOF: Dtt1, Dtt2 and Zero; the 1/d term has none.
        static constexpr qsizetype FROM_ZD2TOF[] = {1, 2, -1, 0};
        const QStringList* z = values_of(QStringLiteral("ZD2TOF"));
        if (!z || index < 0 || index >= 4 || FROM_ZD2TOF[index] < 0 || FROM_ZD2TOF[index] >= z->size())
            return std::nullopt;
        // With "ZD2TOF 1.5 7000 2", index 0 of D2TOF maps to place 1 and gives "7000", index 3
        // maps to place 0 and gives "1.5", and index 2 has already returned nothing.
        return z->at(FROM_ZD2TOF[index]);
    }
    return std::nullopt;
}

// Reads through values_of, not value_text, so asking for D2TOF here does not fall back on ZD2TOF.
// A missing keyword, an index out of range and text that is no number all give the fallback.
std::optional<double> IrfFile::get_number(const QString& keyword, int index, std::optional<double> fallback) const
{
    const QStringList* v = values_of(keyword);
    if (!v || index < 0 || index >= v->size())
        return fallback;
    const auto number = text::parse_number(v->at(index));
    return number ? number : fallback;
}

QString IrfFile::describe() const
{
    QStringList parts{suggested_type};
    if (const auto prof = get_number(QStringLiteral("PROF")))
        parts << QStringLiteral("NPROF=%1").arg(*prof, 0, 'g');
    // Five significant digits: a WAVE of 1.540560 is shown as "lambda=1.5406".
    if (const auto lambda = get_number(QStringLiteral("WAVE")))
        parts << QStringLiteral("lambda=%1").arg(*lambda, 0, 'g', 5);
    return parts.join(QStringLiteral(", "));
}

namespace {

bool is_blank(const QString& line)
{
    return text::trimmed(line).isEmpty();
}

bool is_comment(const QString& line)
{
    return COMMENT_RE.match(line).hasMatch();
}

// The index of the first line after the title: a first non-blank line that is neither a
// comment nor a keyword line is a title and is dropped.
qsizetype body_start(const QStringList& lines)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (is_blank(lines[i]))
            continue;
        // Returning 0 is enough even when blank lines come first, because both callers skip blanks
        // themselves.
        if (is_comment(lines[i]) || KEYWORD_RE.match(lines[i]).hasMatch())
            return 0;
        return i + 1;
    }
    return lines.size();
}

QString suggest_type(const IrfFile& file)
{
    if (const auto prof = file.get_number(QStringLiteral("PROF"))) {
        const auto npr = text::checked_int(*prof);
        if (npr && TOF_PROFILES.contains(*npr))
            return QStringLiteral("TOF");
    }
    // The calibration keywords are tested before WAVE and PROF, so a file that has both D2TOF and
    // WAVE counts as time of flight.
    if (file.values_of(QStringLiteral("TOFRG")) || file.values_of(QStringLiteral("D2TOF"))
        || file.values_of(QStringLiteral("ZD2TOF")))
        return QStringLiteral("TOF");
    if (file.values_of(QStringLiteral("WAVE")) || file.values_of(QStringLiteral("PROF")))
        return QStringLiteral("CW");
    return QStringLiteral("Unknown");
}

} // namespace

bool KeywordFormat::can_read(const QString& text) const
{
    const QStringList lines = text::split_any_line_end(text);
    for (qsizetype i = body_start(lines); i < lines.size(); ++i) {
        if (is_blank(lines[i]) || is_comment(lines[i]))
            continue;
        // The first line of content decides. Prose is dropped as a title only when it is the first
        // non-blank line; prose that follows a comment is content, fails the keyword pattern and
        // leaves the text to the next handler.
        return KEYWORD_RE.match(lines[i]).hasMatch();
    }
    return false;
}

namespace {

// "! ------------  Bank 3": a comment rule naming a bank, which opens that bank's section.
const QRegularExpression BANK_BANNER_RE(QStringLiteral("\\A\\s*[!#].*-{3,}.*\\bBank\\s*#?\\s*(\\d+)"),
                                        QRegularExpression::CaseInsensitiveOption);

void put(QList<QPair<QString, QStringList>>& values, const QString& keyword, const QStringList& given)
{
    for (auto& entry : values)
        if (entry.first == keyword) {
            // Replacing in place keeps the keyword at the position of its first appearance.
            entry.second = given;   // a keyword that comes again replaces its values
            return;
        }
    values.append({keyword, given});
}

bool has(const QList<QPair<QString, QStringList>>& values, const QString& keyword)
{
    for (const auto& entry : values)
        if (entry.first == keyword)
            return true;
    return false;
}

} // namespace

IrfFile IrfFile::bank_alone(qsizetype index) const
{
    IrfFile one = *this;
    one.banks.clear();
    // An index out of range gives the whole file's merged values, with the bank list emptied.
    if (index < 0 || index >= banks.size())
        return one;
    // The order matters: put replaces what is already there, so a keyword in both places takes the
    // bank's values.
    one.values = preamble;
    for (const auto& [keyword, given] : banks[index].values)
        put(one.values, keyword, given);
    return one;
}

IrfFile KeywordFormat::read(const QString& text, const std::optional<QString>& source_path) const
{
    IrfFile file;
    file.raw_text = text;
    file.format = name();
    file.source_path = source_path;
    const QStringList lines = text::split_any_line_end(text);
    // A time-of-flight file holds one section per detector bank, each with its own NPROF,
    // TOFRG, D2TOF (or ZD2TOF) and TWOTH: read apart, they are never folded into the last bank's values.
    QList<IrfBank> banks;
    QList<QPair<QString, QStringList>> preamble;
    bool banners = false;
    for (qsizetype i = body_start(lines); i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (is_blank(line))
            continue;
        if (is_comment(line)) {
            if (const auto b = BANK_BANNER_RE.match(line); b.hasMatch()) {
                banners = true;
                // The digits are already matched, so the fallback serves a number that parse_int
                // does not accept; the section then gets its place, counting from 1.
                banks.append(IrfBank{text::parse_int(b.capturedView(1)).value_or(int(banks.size()) + 1), {}});
            }
            continue;
        }
        const auto m = KEYWORD_RE.match(line);
        if (!m.hasMatch()) {
            file.unknown.append(line);
            continue;
        }
        QString rest = m.captured(2);
        // A comment may follow the values: "1.54 1.54 0.5 ! note" is cut at the mark and leaves
        // three tokens.
        const qsizetype cut = rest.indexOf(QRegularExpression(QStringLiteral("[!#]")));
        if (cut >= 0)
            rest.truncate(cut);
        const QString keyword = m.captured(1);
        const QStringList values = text::tokens(rest);
        // The merged list takes every keyword whatever its bank, so the last one written wins
        // there.
        put(file.values, keyword, values);
        // Without banners, a bank's NPROF written again opens the next bank.
        if (!banners && keyword == QLatin1String("NPROF")) {
            const auto& current = banks.isEmpty() ? preamble : banks.last().values;
            // This test must come before the put at the end of the loop, or each NPROF would find
            // itself. For NPROF, TOFRG, NPROF, the second NPROF moves the first two keywords into
            // bank 1, opens bank 2 and is then stored there.
            if (has(current, keyword)) {
                if (banks.isEmpty()) {
                    // The section read so far was the first bank's.
                    banks.append(IrfBank{1, preamble});
                    preamble.clear();
                }
                banks.append(IrfBank{int(banks.size()) + 1, {}});
            }
        }
        put(banks.isEmpty() ? preamble : banks.last().values, keyword, values);
    }
    // One section is no multi-bank file: the whole reading is its values.
    if (banks.size() >= 2) {
        file.banks = banks;
        file.preamble = preamble;
    }
    // Needs the merged values, so it runs after the loop.
    file.suggested_type = suggest_type(file);
    return file;
}

IrfFile UnsupportedFormat::read(const QString& text, const std::optional<QString>& source_path) const
{
    IrfFile file;
    file.raw_text = text;
    file.format = name();
    file.source_path = source_path;
    // Comment lines are kept too. values stays empty and suggested_type stays "Unknown", so
    // is_understood is false for the result.
    for (const QString& line : text::split_any_line_end(text))
        if (!is_blank(line))
            file.unknown.append(line);
    return file;
}

QList<std::shared_ptr<const FormatHandler>>& HANDLERS()
{
    // One list for the whole program, returned by reference so that register_handler can change
    // it.
    static QList<std::shared_ptr<const FormatHandler>> handlers = {
        std::make_shared<KeywordFormat>(), std::make_shared<UnsupportedFormat>()};
    return handlers;
}

void register_handler(std::shared_ptr<const FormatHandler> handler, std::optional<int> position)
{
    auto& handlers = HANDLERS();
    // With the two built-in handlers the default place is 1, ahead of the catch-all. A given
    // position is clamped, so 5 becomes 2; a handler placed after the catch-all is not reached,
    // since that one accepts all texts.
    const qsizetype at = position ? std::clamp<qsizetype>(*position, 0, handlers.size())
                                  : std::max<qsizetype>(0, handlers.size() - 1);
    handlers.insert(at, std::move(handler));
}

IrfFile parse(const QString& text, const std::optional<QString>& source_path)
{
    for (const auto& handler : HANDLERS())
        if (handler->can_read(text))
            return handler->read(text, source_path);
    throw IrfFormatError(QStringLiteral("no handler accepted this file"));
}

IrfFile load(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw FileError(f.errorString());
    const QByteArray bytes = f.readAll();
    // readAll can stop early and return what it has, so the error state is checked before the
    // bytes are parsed.
    if (f.error() != QFileDevice::NoError)
        throw FileError(f.errorString());
    return parse(QString::fromUtf8(bytes), path);
}

std::optional<double> profile_number(const IrfFile& file)
{
    // Files written by hand often carry "PROF 0" as a placeholder beside the real NPROF.
    const std::optional<double> prof = file.get_number(QStringLiteral("PROF"));
    if (prof && *prof != 0.0)
        return prof;
    if (const auto nprof = file.get_number(QStringLiteral("NPROF")))
        return nprof;
    // Reached when there is no usable NPROF: gives 0 if PROF is 0, or nothing if PROF has no
    // number.
    return prof;
}

const instrument_parameters::ProfileKind* find_kind(const IrfFile& file)
{
    // for_irf may know a kind that SUPPORTED_KINDS lacks; such a kind gives null here although the
    // catalogue still shows it.
    const auto* kind = instrument_parameters::for_irf(file);
    return kind && instrument_qcf::SUPPORTED_KINDS.contains(kind->key) ? kind : nullptr;
}

} // namespace edit_orvel::core::irf
