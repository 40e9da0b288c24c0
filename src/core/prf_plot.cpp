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

// The lines of a Latin-1 file that can hold its pattern count (those opening with "NPATT"
// after blanks, as declared_pattern_count reads them), read a block at a time: a large file
// is neither held whole nor split into lines for the one it needs. The first line that
// declares the count ends the reading, as it ends declared_pattern_count's: the count
// stands near the top, and the rest of a large file is not read at all.
QStringList count_lines(QIODevice& file)
{
    QStringList out;
    bool counted = false;
    QByteArray line;      // the line being read, while it may still be a count line
    bool skipping = false; // the line being read is known not to be one
    const auto take = [&] {
        const char* q = line.constData();
        const char* const end = q + line.size();
        while (q < end && QChar(uchar(*q)).isSpace())
            ++q;
        if (end - q >= 5 && qstrnicmp(q, "npatt", 5) == 0) {
            out << QString::fromLatin1(line);
            counted = patterns::NPATT_RE.match(text::left_stripped(out.last())).hasMatch();
        }
    };
    // Whether what is held so far can still open a count line: once five characters stand
    // after the blanks, it is known.
    const auto may_count = [&] {
        const char* q = line.constData();
        const char* const end = q + line.size();
        while (q < end && QChar(uchar(*q)).isSpace())
            ++q;
        return end - q < 5 || qstrnicmp(q, "npatt", 5) == 0;
    };
    constexpr qint64 BLOCK = 64 * 1024;
    QByteArray block(BLOCK, Qt::Uninitialized);
    while (!counted) {
        const qint64 n = file.read(block.data(), BLOCK);
        if (n <= 0)
            break;
        const char* p = block.constData();
        const char* const end = p + n;
        while (p < end && !counted) {
            const char* eol = p;
            while (eol < end && *eol != '\n' && *eol != '\r')
                ++eol;
            if (!skipping)
                line.append(p, eol - p);
            if (eol == end) { // the line goes on in the next block
                if (!skipping && !may_count()) {
                    skipping = true;
                    line.clear();
                }
                break;
            }
            if (!skipping)
                take();
            line.clear();
            skipping = false;
            p = eol + 1;
        }
    }
    if (!counted && !skipping && !line.isEmpty())
        take();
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
        lines = count_lines(file);
    const std::optional<int> count = patterns::declared_pattern_count(lines);

    if (!count) {
        const QString path = stem + QStringLiteral(".prf");
        if (QFileInfo(path).isFile())
            out << std::pair{1, path};
        return out;
    }
    // A single pattern in the multi-pattern layout: the program writes "<stem>.prf" for it,
    // as for a classic file, while older runs and other tools left "<stem>_1.prf". Whichever
    // exists is the pattern's file; where both do, the newer is the last run's.
    if (*count <= 1) {
        const QFileInfo plain(stem + QStringLiteral(".prf"));
        const QFileInfo numbered(stem + QStringLiteral("_1.prf"));
        if (plain.isFile() && numbered.isFile())
            out << std::pair{1, numbered.lastModified() > plain.lastModified() ? numbered.filePath() : plain.filePath()};
        else if (plain.isFile())
            out << std::pair{1, plain.filePath()};
        else if (numbered.isFile())
            out << std::pair{1, numbered.filePath()};
        return out;
    }
    // The count is the file's own text: the folder is listed rather than every number up
    // to it tried, so that a count of two thousand million costs nothing.
    const int last = *count;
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
