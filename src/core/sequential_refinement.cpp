// A sequential refinement over a numbered series of data files.
#include "core/sequential_refinement.h"

#include "core/operations.h"
#include "core/patterns.h"
#include "core/text.h"

#include <QDir>
#include <QMap>
#include <QRegularExpression>
#include <algorithm>

namespace edit_orvel::core::sequential_refinement {

namespace {

// The token index of Rpa in the classic output-flags row, one after Ins.
constexpr int RPA_COLUMN = patterns::CLASSIC_INS_COLUMN + 1;

// Both captures stop at a blank. For "## Tessorak processing a7.dat: Chi2 = 1.52" the first
// greedily takes "a7.dat:" and gives the colon back, which leaves "a7.dat"; the second is "1.52".
// Nothing anchors the end, so text after the Chi2 value is ignored.
const QRegularExpression BOUNDARY_RE(
    QStringLiteral("^[ \\t]*##[ \\t]*Tessorak[ \\t]+processing[ \\t]+([^ \\t]+)[ \\t]*:[ \\t]*Chi2[ \\t]*=[ \\t]*([^ \\t]+)"),
    QRegularExpression::CaseInsensitiveOption);

// File number -> name, the first name in sorted order winning a shared number.
QMap<int, QString> numbered_files(const QString& folder, const QString& data_code, const QString& extension)
{
    // With data code "run" and extension "dat", "run0012.dat" is filed under 12 and "run_a7.dat"
    // under 7, since the digits are counted back from the end of the stem. QMap keeps its keys
    // ascending, which detect_range and list_files rely on.
    QMap<int, QString> found;
    const QDir dir(folder);
    if (data_code.isEmpty() || !dir.exists())
        return found;
    const QString suffix = QLatin1Char('.') + normalised_extension(extension);
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
    // Sorting decides which name wins a shared number: "run01.dat" comes before "run1.dat" and
    // takes 1.
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        if (!name.startsWith(data_code) || !name.endsWith(suffix, Qt::CaseInsensitive))
            continue;
        const qsizetype stem_end = name.lastIndexOf(QLatin1Char('.'));
        // A data code that itself contains the last dot would make the length below negative, so
        // such a name is passed over.
        if (stem_end < data_code.size())
            continue;
        const QStringView rest = QStringView(name).mid(data_code.size(), stem_end - data_code.size());
        qsizetype digits = 0;
        // isDigit also accepts digits of other scripts; the bound of 128 leaves just 0 to 9.
        while (digits < rest.size() && rest[rest.size() - 1 - digits].isDigit() && rest[rest.size() - 1 - digits] < QChar(128))
            ++digits;
        if (digits == 0)
            continue;
        QStringView number_text = rest.right(digits);
        // One character always stays, so "000" becomes "0" and not an empty text.
        while (number_text.size() > 1 && number_text[0] == QLatin1Char('0'))
            number_text = number_text.mid(1);
        const auto number = text::parse_int(number_text);
        if (!number || found.contains(*number))
            continue;
        found.insert(*number, name);
    }
    return found;
}

std::optional<double> real(QStringView token)
{
    return text::parse_number(token);
}

// A whole number here is an optional minus sign and decimal digits.
std::optional<int> whole(QStringView token)
{
    // Refusing the plus sign here also means that parse_seq does not take a line starting with
    // "+3" for a numbered row.
    if (token.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return text::parse_int(token);
}

} // namespace

QString normalised_extension(const QString& extension)
{
    // Letter case is kept: " ..XYE" gives "XYE", while "." or blanks alone give "dat".
    QStringView e = text::trimmed(extension);
    while (e.startsWith(QLatin1Char('.')))
        e = e.mid(1);
    return e.isEmpty() ? QStringLiteral("dat") : e.toString();
}

QStringList build_args(const QString& stem, const QString& data_code, const QString& extension, int n1, int n2,
                       const SaveFlags& save)
{
    const QString ext = normalised_extension(extension);
    // The default extension is left out in any letter case: "run" with "DAT" stays "run", but with
    // "xye" it becomes "run.xye".
    const QString code = ext.compare(QLatin1String("dat"), Qt::CaseInsensitive) == 0 ? data_code : data_code + QLatin1Char('.') + ext;
    auto flag = [](bool on) { return on ? QStringLiteral("y") : QStringLiteral("n"); };
    // These arguments are told apart by position alone, so their order is fixed. The closing "n"
    // does not depend on the save flags.
    return {QStringLiteral("seq"), stem, code, QString::number(n1), QString::number(n2), flag(save.prf), flag(save.hkl),
            flag(save.extra), flag(save.dis), flag(save.calc), QStringLiteral("n")};
}

std::optional<QPair<int, int>> detect_range(const QString& folder, const QString& data_code, const QString& extension)
{
    const QMap<int, QString> files = numbered_files(folder, data_code, extension);
    if (files.isEmpty())
        return std::nullopt;
    return QPair<int, int>(files.firstKey(), files.lastKey());
}

QStringList list_files(const QString& folder, const QString& data_code, const QString& extension, int n1, int n2)
{
    const QMap<int, QString> files = numbered_files(folder, data_code, extension);
    QStringList names;
    const int low = std::min(n1, n2);
    const int high = std::max(n1, n2);
    // Missing numbers are skipped, not reported. With files 1, 2 and 4 on disk, n1 = 4 and n2 = 2
    // collect 2 and 4 here, and the reversal below turns them into 4, 2.
    for (auto it = files.lowerBound(low); it != files.cend() && it.key() <= high; ++it)
        names << it.value();
    if (n1 > n2)
        std::reverse(names.begin(), names.end());
    return names;
}

std::optional<QPair<QString, std::optional<double>>> parse_file_boundary(QStringView line)
{
    const auto m = BOUNDARY_RE.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    // A boundary line with an unreadable Chi2 still returns its file name, so callers can tell it
    // from a line that is no boundary at all.
    return QPair<QString, std::optional<double>>(m.captured(1), real(m.capturedView(2)));
}

QStringList set_fresh_seq(const QStringList& lines)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView t = text::trimmed(lines[i]);
        if (!patterns::CLASSIC_INS_HEADER_RE.match(t).hasMatch())
            continue;
        // The first matching header settles the result; with no row below it there is nothing to
        // write and no later header is tried.
        if (i + 1 >= lines.size())
            return lines;
        // Only a header that names Rpa in its usual column: another layout of the later
        // columns would get -3 in some other flag.
        const QStringList words = text::header_words(t);
        if (words.size() <= RPA_COLUMN || words[RPA_COLUMN].compare(QLatin1String("Rpa"), Qt::CaseInsensitive) != 0)
            return lines;
        QStringList out = lines;
        out[i + 1] = operations::replace_token_in_place(lines[i + 1], RPA_COLUMN, QStringLiteral("-3"));
        return out;
    }
    return lines;
}

// Reads the summary in one walk: a NEW_REFINEMENT line opens an entry, and the lines after it fill
// the latest one. Lines before the first such line are dropped, as are those with fewer than two
// tokens.
QList<SeqEntry> parse_seq(const QString& text)
{
    QList<SeqEntry> entries;
    for (const QString& line : text::split_any_line_end(text)) {
        const QStringList tokens = text::tokens(line);
        if (tokens.isEmpty())
            continue;
        const QString& first = tokens[0];
        if (first == QLatin1String("NEW_REFINEMENT")) {
            SeqEntry entry;
            entry.data_file = tokens.value(1);
            entries << entry;
            continue;
        }
        if (entries.isEmpty() || tokens.size() < 2)
            continue;
        SeqEntry& entry = entries.last();
        if (first == QLatin1String("NUMPAR")) {
            // An unreadable count leaves the earlier value standing, which is 0 in a new entry.
            entry.num_parameters = whole(tokens[1]).value_or(entry.num_parameters);
        } else if (first == QLatin1String("N_PATT")) {
            entry.num_patterns = whole(tokens[1]).value_or(entry.num_patterns);
        } else if (first == QLatin1String("NPHASE")) {
            entry.num_phases = whole(tokens[1]).value_or(entry.num_phases);
        } else if (first == QLatin1String("PARVAL")) {
            entry.processed = whole(tokens[1]);
            // Values come in pairs after the count: "PARVAL 2 300 1001 310 1002" gives
            // temperatures 300, 310 and numors 1001, 1002. An unreadable value is stored as empty,
            // so both lists keep equal length; a last value without a partner is dropped.
            for (qsizetype i = 2; i + 1 < tokens.size(); i += 2) {
                entry.temperatures << real(tokens[i]);
                entry.numors << real(tokens[i + 1]);
            }
        } else if (first == QLatin1String("GLOBAL_CHI_2")) {
            entry.global_chi2 = real(tokens[1]);
        } else if (const auto number = whole(first); number && tokens.size() >= 4) {
            const QString& word = tokens[1];
            const auto value = real(tokens[2]);
            const auto sigma = real(tokens[3]);
            // Finds the phase by number or adds it at the end. The reference points into the list,
            // so it must be used before another phase is appended. It is called just for the three
            // known phase words, so a parameter row creates no phase.
            auto phase = [&]() -> SeqPhase& {
                for (SeqPhase& p : entry.phases)
                    if (p.number == *number)
                        return p;
                SeqPhase fresh;
                fresh.number = *number;
                entry.phases << fresh;
                return entry.phases.last();
            };
            if (word == QLatin1String("R_Bragg(%):")) {
                SeqPhase& p = phase();
                p.r_bragg = value;
                p.r_bragg_sigma = sigma;
            } else if (word == QLatin1String("Unit_Cell_Volume:")) {
                SeqPhase& p = phase();
                p.cell_volume = value;
                p.cell_volume_sigma = sigma;
            } else if (word == QLatin1String("Weight_Fraction:")) {
                SeqPhase& p = phase();
                p.weight_fraction = value;
                p.weight_fraction_sigma = sigma;
            } else {
                // Whatever second word is not one of the three phase labels becomes a parameter
                // name, in file order and without a check for repeats.
                entry.parameters << SeqParameter{*number, word, value, sigma};
            }
        }
    }
    return entries;
}

} // namespace edit_orvel::core::sequential_refinement
