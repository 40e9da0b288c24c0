// Writing a resolution file from a control file's own instrumental values.
#include "core/irf_writer.h"

#include "core/instrument_qcf.h"

namespace edit_orvel::core::irf_writer {

namespace {

// One row of a layout: its keyword (empty for none), the comment line above it and the
// items it carries: "=name" a field, "#npr" the kind's Npr, anything else a fixed text.
struct Row {
    QString keyword;
    QString comment;
    QStringList items;
};

const QList<Row>* layout_for(const QString& key)
{
    static const QList<Row> cw7 = {
        {QStringLiteral("WAVE"), QStringLiteral("!      Lambda1  Lambda2   Ratio(I2/I1)"),
         {QStringLiteral("=Lambda1"), QStringLiteral("=Lambda2"), QStringLiteral("=Ratio")}},
        {QStringLiteral("PROF"), QStringLiteral("!    NPROF    Shape1    Shape2   Shape3"),
         {QStringLiteral("#npr"), QStringLiteral("=Shape1"), QStringLiteral("0.0"), QStringLiteral("0.0")}},
        {QStringLiteral("CTHM"), QStringLiteral("!  Cos(2thM)^2 for polarization = 0 for neutrons"),
         {QStringLiteral("=Cthm"), QStringLiteral("=Rpolarz")}},
        {QStringLiteral("THRG"), QStringLiteral("!     2theta-min   step   2theta-max"),
         {QStringLiteral("=Thmin"), QStringLiteral("=Step"), QStringLiteral("=Thmax")}},
        {QStringLiteral("ASYM"), QStringLiteral("!          S_L      D_L"), {QStringLiteral("=Asy1"), QStringLiteral("=Asy2")}},
        {QString(), QStringLiteral("!   Uins       Vins       Wins       Xins       Yins       Zins"),
         {QStringLiteral("=U"), QStringLiteral("=V"), QStringLiteral("=W"), QStringLiteral("=X"), QStringLiteral("=Y"),
          QStringLiteral("=GauSiz")}},
    };
    return key == QLatin1String("CW7") ? &cw7 : nullptr;
}

// A value right-aligned in 12 characters; a longer one keeps one blank before it, so the
// reader never sees two values run together.
QString cell(const QString& value)
{
    return value.size() >= 12 ? QLatin1Char(' ') + value : value.rightJustified(12);
}

} // namespace

QList<const instrument_parameters::ProfileKind*> writable_kinds()
{
    QList<const instrument_parameters::ProfileKind*> out;
    for (const auto& kind : instrument_parameters::KINDS())
        if (layout_for(kind.key) && instrument_qcf::SUPPORTED_KINDS.contains(kind.key))
            out.append(&kind);
    return out;
}

QString write(const QStringList& lines, const instrument_parameters::ProfileKind& kind, int pattern, int phase,
              const QString& title)
{
    const QList<Row>* layout = layout_for(kind.key);
    if (!layout)
        throw MissingFields({QStringLiteral("a confirmed layout for ") + kind.key});
    const instrument_qcf::FieldValues values = instrument_qcf::read_fields(lines, kind, pattern, phase);
    QStringList missing;
    for (const Row& row : *layout)
        for (const QString& item : row.items)
            if (item.startsWith(QLatin1Char('=')) && !values.contains(item.mid(1)))
                missing.append(item.mid(1));
    if (!missing.isEmpty())
        throw MissingFields(missing);

    const QString heading = title.trimmed().isEmpty() ? QStringLiteral("Instrumental resolution function")
                                                      : title.trimmed();
    QStringList out{
        QStringLiteral("! %1 ireso %2").arg(heading).arg(kind.res, 4),
        QStringLiteral("! To be used with IRESO=%1 in Tessorak.2k (version > 2.4)").arg(kind.res),
    };
    for (const Row& row : *layout) {
        out << row.comment;
        QString text = row.keyword.isEmpty() ? QString() : row.keyword.leftJustified(6);
        for (const QString& item : row.items) {
            if (item.startsWith(QLatin1Char('=')))
                text += cell(values.value(item.mid(1)));
            else if (item == QLatin1String("#npr"))
                text += cell(QString::number(kind.npr));
            else
                text += cell(item);
        }
        out << text;
    }
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace edit_orvel::core::irf_writer
