// Finding the Prf values under the output rows' headers and setting them to 3 in place.
#include "core/prf_output.h"

#include "core/codes.h"
#include "core/operations.h"
#include "core/text.h"

namespace edit_orvel::core::prf_output {

// Order matters here: a header row is recognised only when its words equal the whole list, and the
// place of "Prf" in it (index 9) is the column looked up in the value rows below.
const QStringList CLASSIC_NAMES = {
    QStringLiteral("Ipr"), QStringLiteral("Ppl"), QStringLiteral("Ioc"), QStringLiteral("Mat"),
    QStringLiteral("Qcf"), QStringLiteral("Ls1"), QStringLiteral("Ls2"), QStringLiteral("Ls3"),
    QStringLiteral("NLI"), QStringLiteral("Prf"), QStringLiteral("Ins"), QStringLiteral("Rpa"),
    QStringLiteral("Sym"), QStringLiteral("Hkl"), QStringLiteral("Fou"), QStringLiteral("Sho"),
    QStringLiteral("Ana")};
// Compared in the same way, but without Mat, Qcf and NLI ahead of it Prf falls at index 6.
const QStringList PER_PATTERN_NAMES = {
    QStringLiteral("Ipr"), QStringLiteral("Ppl"), QStringLiteral("Ioc"), QStringLiteral("Ls1"),
    QStringLiteral("Ls2"), QStringLiteral("Ls3"), QStringLiteral("Prf"), QStringLiteral("Ins"),
    QStringLiteral("Hkl"), QStringLiteral("Fou"), QStringLiteral("Ana")};

namespace {

// Calls fn(line index, Prf token index) for every value row under a recognised header
// that holds a Prf value.
template <typename Fn>
void for_each_prf_row(const QStringList& lines, Fn&& fn)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!text::left_stripped(lines[i]).startsWith(QLatin1Char('!')))
            continue;
        const QStringList words = text::header_words(lines[i]);
        qsizetype index = -1;
        if (words == CLASSIC_NAMES)
            index = CLASSIC_NAMES.indexOf(QStringLiteral("Prf"));
        else if (words == PER_PATTERN_NAMES)
            index = PER_PATTERN_NAMES.indexOf(QStringLiteral("Prf"));
        if (index < 0)
            continue;
        // One header can own several value rows; the first line that is not numeric ends its
        // block.
        for (qsizetype j = i + 1; j < lines.size(); ++j) {
            const QStringView values = text::before_comment(lines[j]);
            if (!codes::is_numeric_line(values))
                break;
            // The index is 0-based, so a classic row needs at least 10 tokens; a shorter one is
            // passed over without ending the block.
            if (text::token_count(values) > index)
                fn(j, index);
        }
    }
}

} // namespace

std::pair<QStringList, bool> ensure_readable_prf(const QStringList& lines)
{
    // Values are read from the input and edits go to this copy; each edit replaces one line by one
    // line, so row numbers fit both.
    QStringList out = lines;
    bool changed = false;
    for_each_prf_row(lines, [&](qsizetype row, qsizetype index) {
        const std::optional<int> value = text::truncated_int(text::token_at(lines[row], index));
        // A token that yields no integer compares unequal to 3 and is therefore replaced as well.
        if (value == 3)
            return;
        // -3 asks for another (nine-column) table the reader cannot take: it is changed too.
        out[row] = operations::replace_token_in_place(out[row], index, WANTED);
        changed = true;
    });
    return {out, changed};
}

QStringList declared_prf(const QStringList& lines)
{
    QStringList out;
    for_each_prf_row(lines, [&](qsizetype row, qsizetype index) { out << text::token_at(lines[row], index).toString(); });
    return out;
}

bool writes_a_readable_prf(const QStringList& lines)
{
    const QStringList values = declared_prf(lines);
    // Without this exit an empty list would skip the loop and count as readable.
    if (values.isEmpty())
        return false;
    for (const QString& v : values)
        if (text::truncated_int(v) != 3)
            return false;
    return true;
}

} // namespace edit_orvel::core::prf_output
