// Naming the pattern files of a control file from its layout.
#include "core/prf_plot.h"

#include "core/patterns.h"
#include "core/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace edit_orvel::core::prf_plot {

namespace {
#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity FILE_NAME_CASE = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity FILE_NAME_CASE = Qt::CaseSensitive;
#endif

// The lines of a Latin-1 text that can hold its pattern count (those opening with "NPATT"
// after blanks, as declared_pattern_count reads them), so that a large file is not split
// into lines for the one it needs.
QStringList count_lines(const QByteArray& bytes)
{
    QStringList out;
    const char* const begin = bytes.constData();
    const char* const end = begin + bytes.size();
    const char* p = begin;
    while (p < end) {
        const char* eol = p;
        while (eol < end && *eol != '\n' && *eol != '\r')
            ++eol;
        const char* q = p;
        while (q < eol && QChar(uchar(*q)).isSpace())
            ++q;
        if (eol - q >= 5 && qstrnicmp(q, "npatt", 5) == 0)
            out << QString::fromLatin1(p, eol - p);
        p = eol + 1;
    }
    return out;
}
} // namespace

QList<std::pair<int, QString>> prf_files_beside(const QString& qcf_path)
{
    QList<std::pair<int, QString>> out;
    if (qcf_path.isEmpty())
        return out;
    const QFileInfo info(qcf_path);
    const QString suffix = info.suffix();
    const QString stem = suffix.isEmpty() ? qcf_path : qcf_path.left(qcf_path.size() - suffix.size() - 1);

    QStringList lines;
    QFile file(qcf_path);
    if (file.open(QIODevice::ReadOnly))
        lines = count_lines(file.readAll());
    const std::optional<int> count = patterns::declared_pattern_count(lines);

    if (!count) {
        const QString path = stem + QStringLiteral(".prf");
        if (QFileInfo(path).isFile())
            out << std::pair{1, path};
        return out;
    }
    // The count is the file's own text: the folder is listed rather than every number up
    // to it tried, so that a count of two thousand million costs nothing.
    const int last = std::max(*count, 1);
    const QString prefix = QFileInfo(stem).fileName() + QLatin1Char('_');
    const QDir folder = QFileInfo(stem).dir();
    QList<int> numbers;
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!name.startsWith(prefix, FILE_NAME_CASE) || !name.endsWith(QLatin1String(".prf"), FILE_NAME_CASE))
            continue;
        const QStringView digits = QStringView(name).mid(prefix.size(), name.size() - prefix.size() - 4);
        if (digits.isEmpty() || digits.startsWith(QLatin1Char('0')))
            continue;
        const std::optional<int> n = text::parse_int(digits);
        if (n && *n >= 1 && *n <= last && !digits.startsWith(QLatin1Char('+')) && !digits.startsWith(QLatin1Char('-')))
            numbers << *n;
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    for (int n : numbers) {
        const QString path = stem + QStringLiteral("_%1.prf").arg(n);
        if (QFileInfo(path).isFile())
            out << std::pair{n, path};
    }
    return out;
}

} // namespace edit_orvel::core::prf_plot
