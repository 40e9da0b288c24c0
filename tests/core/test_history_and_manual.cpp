// The archive listing beside a control file, and where the user manual is looked for.
#include "core/history.h"
#include "core/manual.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace test_history_and_manual {

using namespace edit_orvel::core;

namespace {

// Checks how the history folder is named after a control file, which files in it count as entries
// and in what order, and where the manual's path points. The small helper creates the placeholder
// files that the listing has to sort through inside a temporary folder.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x\n");
}

TEST(History, TheFolderIsTheStemFollowedByHistoryBesideTheFile)
{
    QTemporaryDir dir;
    // Only the last suffix is cut, so the inner ".v2" stays in the folder name.
    EXPECT_EQ(history::history_dir(dir.filePath(QStringLiteral("job.v2.qcf"))), dir.filePath(QStringLiteral("job.v2_history")));
    // A relative path is made absolute first.
    EXPECT_EQ(history::history_dir(QStringLiteral("rel.qcf")), QDir::current().absoluteFilePath(QStringLiteral("rel_history")));
}

TEST(History, EntriesAreTheFourDigitControlFilesInNumberOrder)
{
    QTemporaryDir dir;
    const QString qcf = dir.filePath(QStringLiteral("job.qcf"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("job_history")));
    const QDir history(dir.filePath(QStringLiteral("job_history")));
    // Three of the eight names are entries. The others fail on digit count (123, 00003) or on
    // suffix, and 0001.prf only accompanies its control file. They are created out of order, so
    // the sorting has work to do.
    for (const char* name : {"0010.qcf", "0002.QCF", "0001.qcf", "0001.prf", "123.qcf", "00003.qcf", "0004.qcf.bak", "history.json"})
        touch(history.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(history.mkdir(QStringLiteral("0005.qcf"))); // a folder is no entry

    const QList<history::Entry> found = history::entries(qcf);
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[0].number, 1);
    EXPECT_EQ(found[0].path, history.filePath(QStringLiteral("0001.qcf")));
    EXPECT_EQ(found[0].prf_path, history.filePath(QStringLiteral("0001.prf")));
    EXPECT_EQ(found[1].number, 2);
    EXPECT_EQ(found[1].path, history.filePath(QStringLiteral("0002.QCF")));
    // No 0002.prf exists, and the entry says so with an empty optional, not with a path to
    // nothing.
    EXPECT_EQ(found[1].prf_path, std::nullopt);
    EXPECT_EQ(found[2].number, 10);
}

TEST(History, NoFolderGivesNoEntries)
{
    QTemporaryDir dir;
    EXPECT_TRUE(history::entries(dir.filePath(QStringLiteral("never.qcf"))).isEmpty());
}

TEST(Manual, LiesInTheManualFolderOfTheResources)
{
    EXPECT_TRUE(manual::path().endsWith(QStringLiteral("/resources/manual/Tessorak_Editor_Manual.pdf")));
    EXPECT_TRUE(QDir::isAbsolutePath(manual::path()));
    // Compared with the disk and not required to be true, so the test also passes where the PDF is
    // not installed.
    EXPECT_EQ(manual::available(), QFile::exists(manual::path()));
}

} // namespace

} // namespace test_history_and_manual
