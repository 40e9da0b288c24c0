// Listing and classifying an installation's shipped resolution files.
#include "core/irf_catalogue.h"

#include "core/irf.h"
#include "core/text.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <algorithm>

namespace edit_orvel::core::irf_catalogue {

namespace {

// Builds a list of resolution files in which a file that fails still gets its entry, with the
// reason in problem. read_folder walks the tree, passes each matching path to read_entry and sorts
// the results. read_entry takes a title from the raw text, then lets irf::parse and for_irf decide
// the kind.
QString title_of(const QString& text)
{
    for (const QString& line : text::split_any_line_end(text)) {
        QStringView t = text::trimmed(line);
        while (!t.isEmpty() && (t[0] == QLatin1Char('!') || t[0] == QLatin1Char('#')))
            t = t.mid(1);
        // Trimmed again because blanks can follow the marks: "!! Lab" becomes "Lab". A line of
        // marks alone ends up empty, and the search goes on.
        t = text::trimmed(t);
        if (!t.isEmpty())
            return t.toString();
    }
    return QString();
}

} // namespace

QString CatalogueEntry::describe() const
{
    return kind ? name() + QStringLiteral(" - ") + kind->label : name();
}

CatalogueEntry read_entry(const QString& path)
{
    CatalogueEntry entry;
    entry.path = path;
    entry.facility = QFileInfo(path).absoluteDir().dirName();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        entry.problem = QStringLiteral("cannot be read: ") + f.errorString();
        return entry;
    }
    // Latin-1 gives each byte a character, so no byte is lost or replaced, unlike the UTF-8
    // reading in irf::load.
    const QString text = QString::fromLatin1(f.readAll());
    if (f.error() != QFileDevice::NoError) {
        entry.problem = QStringLiteral("cannot be read: ") + f.errorString();
        return entry;
    }
    entry.title = title_of(text);
    try {
        const irf::IrfFile parsed = irf::parse(text, path);
        entry.kind = instrument_parameters::for_irf(parsed);
        // usable looks only at problem, so an entry without a kind must get a reason here.
        if (!entry.kind)
            entry.problem = parsed.format == QLatin1String("unsupported")
                                ? QStringLiteral("its layout is a tabulated table, which this editor does not read yet")
                                : QStringLiteral("its resolution kind is not one this editor knows how to write into a .qcf");
    } catch (const FormatError& e) {
        entry.problem = QStringLiteral("cannot be read: ") + e.message();
    }
    return entry;
}

QList<CatalogueEntry> read_folder(const std::optional<QString>& folder)
{
    QList<CatalogueEntry> out;
    if (!folder || folder->isEmpty() || !QFileInfo(*folder).isDir())
        return out;
    QDirIterator it(*folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(SUFFIX, Qt::CaseInsensitive))
            out.append(read_entry(path));
    }
    // QDirIterator promises no order. Entries whose facility and name differ only in letter case
    // compare equal and may come out either way round.
    std::sort(out.begin(), out.end(), [](const CatalogueEntry& a, const CatalogueEntry& b) {
        const QString fa = a.facility.toLower(), fb = b.facility.toLower();
        if (fa != fb)
            return fa < fb;
        return a.name().toLower() < b.name().toLower();
    });
    return out;
}

QStringList facilities(const QList<CatalogueEntry>& entries)
{
    QStringList out;
    // The comparison is case-sensitive, so "Lab" and "lab" are listed as two facilities.
    for (const auto& e : entries)
        if (!out.contains(e.facility))
            out.append(e.facility);
    return out;
}

} // namespace edit_orvel::core::irf_catalogue
