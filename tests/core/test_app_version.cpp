// The version shown in the title bar: the number, and the short commit when git answers.
#include "core/app_version.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace test_app_version {

using namespace edit_orvel::core;

namespace {

// True needs git to start, finish within ten seconds and exit normally with code 0. A git that
// cannot be started also ends as false, because waitForFinished then fails.
bool run_git(const QString& folder, const QStringList& arguments)
{
    QProcess git;
    git.setWorkingDirectory(folder);
    git.start(QStringLiteral("git"), arguments);
    return git.waitForFinished(10000) && git.exitStatus() == QProcess::NormalExit && git.exitCode() == 0;
}

TEST(AppVersion, NumberAloneWithoutACheckout)
{
    QTemporaryDir plain;
    // Git looks for a checkout in parent folders too, so this relies on the temporary folder not
    // lying inside one.
    EXPECT_FALSE(app_version::short_commit(plain.path()).has_value());
    EXPECT_EQ(app_version::display_version(QStringLiteral("0.4.0"), plain.path()), QStringLiteral("v0.4.0"));
    EXPECT_EQ(app_version::display_version(QStringLiteral("0.4.0"), QString()), QStringLiteral("v0.4.0"));
    EXPECT_FALSE(app_version::short_commit(plain.filePath(QStringLiteral("gone"))).has_value());
    EXPECT_EQ(app_version::VERSION, QStringLiteral("0.4.0"));
}

TEST(AppVersion, ShortCommitOfACheckoutIsAskedOnce)
{
    if (QStandardPaths::findExecutable(QStringLiteral("git")).isEmpty())
        GTEST_SKIP() << "git is not installed";
    QTemporaryDir repo;
    ASSERT_TRUE(run_git(repo.path(), {"init", "-q"}));
    // The unnamed QFile closes when the statement ends, so an empty a.txt is on disk before git
    // add runs.
    QFile(repo.filePath(QStringLiteral("a.txt"))).open(QIODevice::WriteOnly);
    ASSERT_TRUE(run_git(repo.path(), {"add", "a.txt"}));
    // A commit needs a name and an e-mail; passing them with -c keeps the test independent of the
    // machine's git settings.
    ASSERT_TRUE(run_git(repo.path(), {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "one"}));

    const std::optional<QString> commit = app_version::short_commit(repo.path());
    ASSERT_TRUE(commit.has_value());
    // Git abbreviates a hash to four characters at the least; the usual length depends on
    // repository and settings, so no exact size is expected.
    EXPECT_GE(commit->size(), 4);
    // Git ends its output with a line break, which must not reach the title bar.
    EXPECT_EQ(commit->trimmed(), *commit);
    EXPECT_EQ(app_version::display_version(QStringLiteral("0.4.0"), repo.path()), QStringLiteral("v0.4.0 (%1)").arg(*commit));

    // The answer is kept: the checkout going away does not start the command again.
    QDir(repo.filePath(QStringLiteral(".git"))).removeRecursively();
    EXPECT_EQ(app_version::short_commit(repo.path()), commit);
}

} // namespace

} // namespace test_app_version
