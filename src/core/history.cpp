// The archive of accepted states of a control file: the folder beside it and its entries.
#include "core/history.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace edit_orvel::core::history {

namespace {

// Exactly four digits and ".qcf", the letter case of the whole name ignored.
const QRegularExpression ENTRY_RE(QStringLiteral("^(\\d{4})\\.qcf$"), QRegularExpression::CaseInsensitiveOption);

} // namespace

QString history_dir(const QString& qcf_path)
{
    const QFileInfo info(QFileInfo(qcf_path).absoluteFilePath());
    return QDir(info.absolutePath()).filePath(info.completeBaseName() + QLatin1String(HISTORY_SUFFIX));
}

QList<Entry> entries(const QString& qcf_path)
{
    const QDir folder(history_dir(qcf_path));
    QList<Entry> found;
    if (!folder.exists())
        return found;
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files)) {
        const QRegularExpressionMatch match = ENTRY_RE.match(file.fileName());
        if (!match.hasMatch())
            continue;
        Entry entry;
        entry.number = match.captured(1).toInt();
        entry.path = file.absoluteFilePath();
        const QString prf = folder.filePath(QStringLiteral("%1.prf").arg(entry.number, 4, 10, QLatin1Char('0')));
        if (QFileInfo(prf).isFile())
            entry.prf_path = prf;
        found << entry;
    }
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.number < b.number; });
    return found;
}

} // namespace edit_orvel::core::history
