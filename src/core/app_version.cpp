// The program's version and the short commit of its source checkout.
#include "core/app_version.h"

#include "core/resources.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QProcess>

namespace edit_orvel::core::app_version {

namespace {

std::optional<QString> ask_git(const QString& repo_root)
{
    if (repo_root.isEmpty() || !QFileInfo(repo_root).isDir())
        return std::nullopt;
    QProcess git;
    git.setWorkingDirectory(repo_root);
    git.setProcessChannelMode(QProcess::SeparateChannels);
#ifdef Q_OS_WIN
    // A console program started from a windowed one would flash a console window.
    git.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
        args->flags |= 0x08000000; // CREATE_NO_WINDOW
    });
#endif
    git.start(QStringLiteral("git"), {QStringLiteral("rev-parse"), QStringLiteral("--short"), QStringLiteral("HEAD")});
    if (!git.waitForStarted(GIT_TIMEOUT_MS))
        return std::nullopt;
    if (!git.waitForFinished(GIT_TIMEOUT_MS)) {
        // A git that hangs (a network share, a lock) must not hold up the window.
        git.kill();
        git.waitForFinished(500);
        return std::nullopt;
    }
    if (git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0)
        return std::nullopt;
    const QString out = QString::fromUtf8(git.readAllStandardOutput()).trimmed();
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

} // namespace

std::optional<QString> short_commit(const QString& repo_root)
{
    static QMutex mutex;
    static QHash<QString, std::optional<QString>> cache;
    const QString key = QDir::cleanPath(repo_root);
    QMutexLocker lock(&mutex);
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    const std::optional<QString> answer = ask_git(key);
    cache.insert(key, answer);
    return answer;
}

QString source_root()
{
    // An installed copy carries no checkout; a build tree knows the folder it was configured from.
    if (!resources::installed_data_folder().isEmpty())
        return {};
#ifdef EDIT_ORVEL_SOURCE_DIR
    return QStringLiteral(EDIT_ORVEL_SOURCE_DIR);
#else
    return {};
#endif
}

QString display_version(const QString& version, const QString& repo_root)
{
    const std::optional<QString> commit = repo_root.isEmpty() ? std::nullopt : short_commit(repo_root);
    if (commit)
        return QStringLiteral("v%1 (%2)").arg(version, *commit);
    return QStringLiteral("v%1").arg(version);
}

QString display_version()
{
    return display_version(VERSION, source_root());
}

} // namespace edit_orvel::core::app_version
