// A phase's peak-profile function (Npr) and the orientation row's S_L and D_L columns.
#include "core/profile_shape.h"

#include "core/text.h"

#include <QRegularExpression>

namespace edit_orvel::core::profile_shape {

namespace pp = profile_parameters;

namespace {

// The leading blanks keep S_L a word of its own once this is appended to a right-stripped header.
// It adds 18 characters, so a header that ends at column 40 gets S_L ending at column 49 and D_L
// at column 58.
const QString SL_DL_HEADER = QStringLiteral("      S_L      D_L");

// The row's values and codes laid out again under a new header.
QStringList relaid(const QStringList& lines, const pp::ProfileRow& row, const QString& header,
                   const QStringList& kept, int extra)
{
    // Tokens are looked up by name through the old header, which still stands in the input; the
    // new header goes into the copy made below, so the lookup and the rewrite cannot mix.
    const QHash<QString, QString> values = row.fields(lines);
    const QHash<QString, QString> codes = row.codes(lines);
    QStringList v, c;
    for (const QString& n : kept) {
        // A kept name without a token still gets a zero, so both lists hold one text per name and
        // later columns do not shift left.
        v << values.value(n, QStringLiteral("0.00000"));
        c << codes.value(n, QStringLiteral("0.00"));
    }
    for (int k = 0; k < extra; ++k) {
        v << QStringLiteral("0.00000");
        c << QStringLiteral("0.00");
    }
    QStringList out = lines;
    out[row.header_line] = header;
    out[row.values_line] = pp::_pad_to_header_spans(header, v);
    out[row.codes_line] = pp::_pad_to_header_spans(header, c);
    return out;
}

// Calling this on a row that already has S_L changes nothing, and neither does an absent row. The
// bounds test looks at codes_line alone, which covers the header and values lines as long as they
// stand above it.
QStringList widen(const QStringList& lines, const std::optional<pp::ProfileRow>& row)
{
    if (!row || row->codes_line >= lines.size())
        return lines;
    const QStringList names = text::header_words(lines[row->header_line]);
    if (names.contains(QStringLiteral("S_L")))
        return lines;
    const QString header = text::right_stripped(lines[row->header_line]).toString() + SL_DL_HEADER;
    return relaid(lines, *row, header, names, 2);
}

// The values and codes of S_L and D_L are dropped here, so a phase that leaves 7 and comes back
// starts again from the zeros that widen fills in.
QStringList narrow(const QStringList& lines, const std::optional<pp::ProfileRow>& row)
{
    if (!row || row->codes_line >= lines.size())
        return lines;
    const QStringList names = text::header_words(lines[row->header_line]);
    if (!names.contains(QStringLiteral("S_L")))
        return lines;
    QStringList kept;
    for (const QString& n : names)
        if (n != QLatin1String("S_L") && n != QLatin1String("D_L"))
            kept << n;
    static const QRegularExpression SL(QStringLiteral("(?<!\\S)S_L(?!\\S)"));
    const QString& old = lines[row->header_line];
    const QRegularExpressionMatch m = SL.match(old);
    // The header is cut at S_L and not rebuilt from the kept names, so the earlier names stay at
    // their old columns. This relies on S_L and D_L being the last columns, which is where widen
    // puts them.
    const QString header = text::right_stripped(QStringView(old).left(m.hasMatch() ? m.capturedStart() : old.size())).toString();
    return relaid(lines, *row, header, kept, 0);
}

} // namespace

const QMap<int, QString>& NPR_LABELS()
{
    static const QMap<int, QString> T = {
        {0, QStringLiteral("Gaussian")},
        {1, QStringLiteral("Cauchy (Lorentzian)")},
        {2, QStringLiteral("Modified 1 Lorentzian")},
        {3, QStringLiteral("Modified 2 Lorentzian")},
        {4, QStringLiteral("Tripled pseudo-Voigt")},
        {5, QStringLiteral("pseudo-Voigt")},
        {6, QStringLiteral("Pearson VII")},
        {7, QStringLiteral("Thompson-Cox-Hastings pseudo-Voigt + axial divergence asymmetry")},
        {8, QStringLiteral("Numerical profile (.shp file)")},
        {9, QStringLiteral("T.O.F. pseudo-Voigt * back-to-back exponentials")},
        {10, QStringLiteral("T.O.F. (same as 9, different TOF-vs-d dependence)")},
        {11, QStringLiteral("Split pseudo-Voigt")},
        {12, QStringLiteral("pseudo-Voigt + axial divergence")},
        {13, QStringLiteral("T.O.F. pseudo-Voigt * Ikeda-Carpenter")},
    };
    return T;
}

QList<std::pair<int, QString>> npr_choices()
{
    QList<std::pair<int, QString>> out;
    for (int v : SAFE_NPR_VALUES)
        out.append({v, NPR_LABELS().value(v)});
    return out;
}

// The order is fixed: 5 gives Shape1, U, V, W, X, GauSiz, LorSiz, while 7 has no Shape1 but gains
// Y after X and ends with S_L, D_L.
QStringList shape_field_names(int npr)
{
    QStringList out;
    if (NPR_USES_SHAPE1.contains(npr))
        out << QStringLiteral("Shape1");
    out << QStringLiteral("U") << QStringLiteral("V") << QStringLiteral("W");
    if (NPR_USES_X.contains(npr))
        out << QStringLiteral("X");
    if (NPR_USES_Y.contains(npr))
        out << QStringLiteral("Y");
    out << QStringLiteral("GauSiz") << QStringLiteral("LorSiz");
    if (npr == 7)
        out << QStringLiteral("S_L") << QStringLiteral("D_L");
    return out;
}

Capability shape_editable(const QStringList& lines, const pp::ProfileRow& scale_row)
{
    const auto npr = pp::phase_npr(lines, scale_row);
    if (!npr)
        return Capability::no(QStringLiteral("This phase's own profile function (Npr) could not be read."));
    if (!SAFE_NPR_VALUES.contains(*npr))
        return Capability::no(QStringLiteral("Npr=%1 isn't one of the profile functions this editor supports yet - "
                                             "see docs/Future_actions.md.")
                                  .arg(*npr));
    return Capability::yes();
}

QStringList set_npr(const QStringList& lines, const pp::ProfileRow& scale_row,
                    const std::optional<pp::ProfileRow>& orientation_row, int npr)
{
    // The old Npr has to be read before the write, since it decides whether the orientation row
    // crosses the border of 7 at all.
    const auto old = pp::phase_npr(lines, scale_row);
    QStringList out = pp::write_phase_npr(lines, scale_row, npr);
    // Without an Npr to write the orientation row keeps its columns.
    if (pp::phase_npr(out, scale_row) != npr)
        return out;
    // Changes that stay on one side of 7, such as 5 to 6 or 7 to 7, leave the columns alone. The
    // row's line indices come from the input, so they fit the new list only while the Npr write
    // keeps the number of lines.
    if (old == 7 && npr != 7)
        out = narrow(out, orientation_row);
    else if (old != 7 && npr == 7)
        out = widen(out, orientation_row);
    return out;
}

} // namespace edit_orvel::core::profile_shape
