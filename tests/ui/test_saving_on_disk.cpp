// Saving through the window onto real file systems: a full disk never empties a file, and a
// save keeps the file as it was (owner, mode, hard links, a folder that takes no new file).
#include "window_fixture.h"

#include "other_user.h"
#include "scan_data.h"
#include "small_disk.h"

#include "core/history.h"
#include "ui/dialogs/refinement_result_dialog.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QTest>
#include <QTextCursor>
#include <sys/stat.h>
#include <unistd.h>

namespace test_saving_on_disk {

using namespace edit_orvel;
using namespace edit_orvel::ui;
using edit_orvel::test_disk::AsOtherUser;
using edit_orvel::test_disk::OTHER_GID;
using edit_orvel::test_disk::OTHER_UID;
using edit_orvel::test_disk::SmallDisk;
using edit_orvel::ui::test_support::read_file;

namespace {

const QString COULD_NOT_SAVE = QStringLiteral("Could not save file");

// A control file of about `size` bytes.
QByteArray control_text(qint64 size)
{
    QByteArray out = "COMM a control file on a small disk\n";
    for (int n = 1; out.size() < size; ++n)
        out += "! comment line " + QByteArray::number(n) + " of the file, as real files carry them\n";
    out.truncate(size - 1);
    out += '\n';
    return out;
}

struct stat stat_of(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

class SavingOnDisk : public edit_orvel::ui::test_support::WindowTest {
protected:
    // The file's tab with one character typed at its end.
    QcfEditor* open_and_type(const QString& path)
    {
        QcfEditor* editor = window->open_path(path);
        EXPECT_NE(editor, nullptr);
        if (!editor)
            return nullptr;
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QStringLiteral("x"));
        EXPECT_TRUE(editor->document()->isModified());
        return editor;
    }
    // File > Save, as Ctrl+S runs it.
    void press_save()
    {
        for (QAction* action : window->findChildren<QAction*>())
            if (action->text() == QStringLiteral("&Save")) {
                action->trigger();
                return;
            }
        ADD_FAILURE() << "no Save action";
    }
    QString title_of(QcfEditor* editor) const { return window->_tab_title_of(editor); }
    int save_failures() const { return int(message_titles().count(COULD_NOT_SAVE)); }
};

// --- A full disk never empties a file ----------------------------------------------------

struct FullDiskCase {
    const char* name;
    qint64 size;      // the file's bytes on the disk
    qint64 room_left; // what the disk still takes
};

class SaveOnAFullDisk : public SavingOnDisk, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(SaveOnAFullDisk, SaysWhyKeepsTheFileWholeAndTheTabModified)
{
    SmallDisk disk;
    SKIP_WITHOUT_SMALL_DISK(disk);
    const QByteArray original = control_text(GetParam().size);
    const QString path = disk.path(QStringLiteral("job.qcf"));
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(original), original.size());
    }
    QcfEditor* editor = open_and_type(path);
    ASSERT_NE(editor, nullptr);
    disk.fill(GetParam().room_left);

    press_save();

    EXPECT_EQ(read_file(path), original);
    EXPECT_TRUE(editor->document()->isModified());
    EXPECT_TRUE(title_of(editor).endsWith(QLatin1Char('*'))) << title_of(editor).toStdString();
    ASSERT_EQ(save_failures(), 1);
    EXPECT_EQ(prompter->messages.last().text, QStringLiteral("%1:\nNo space left on device").arg(path));
    EXPECT_FALSE(status().startsWith(QStringLiteral("Saved")));
    EXPECT_TRUE(window->file_watcher->files().contains(path));

    // Closing the tab asks, and a save that fails again keeps it open with its text.
    prompter->buttons.push_back(QMessageBox::Save);
    EXPECT_FALSE(window->close_tab(window->tabs->indexOf(editor)));
    EXPECT_EQ(message_titles().count(QStringLiteral("Unsaved changes")), 1);
    EXPECT_EQ(save_failures(), 2);
    EXPECT_EQ(window->tabs->indexOf(editor), 0);
    EXPECT_TRUE(editor->toPlainText().endsWith(QStringLiteral("x")));
    EXPECT_EQ(read_file(path), original);
    // Nothing half-written is left beside it.
    EXPECT_EQ(QDir(disk.root()).entryList(QDir::Files), QStringList{QStringLiteral("job.qcf")});
}

INSTANTIATE_TEST_SUITE_P(
    Files, SaveOnAFullDisk,
    ::testing::Values(FullDiskCase{"small_file_on_a_disk_without_a_free_page", 3500, 0},
                      FullDiskCase{"mid_sized_file_with_two_pages_left", 12000, 8192}),
    [](const auto& row) { return std::string(row.param.name); });

// --- A save keeps the file as it was, but for the edit -----------------------------------

TEST_F(SavingOnDisk, KeepsTheOwnerGroupAndModeOfTheFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const QString path = file(QStringLiteral("job.qcf"), "COMM a user's file\n");
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), OTHER_UID, OTHER_GID), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    open_and_type(path);
    press_save();
    EXPECT_EQ(save_failures(), 0);
    EXPECT_EQ(read_file(path), QByteArray("COMM a user's file\nx"));
    const struct stat st = stat_of(path);
    EXPECT_EQ(st.st_uid, OTHER_UID);
    EXPECT_EQ(st.st_gid, OTHER_GID);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(SavingOnDisk, AFileWithAnotherHardLinkStaysOneFile)
{
    const QString path = file(QStringLiteral("job.qcf"), "COMM shared\n");
    const QString other = dir.filePath(QStringLiteral("linked.qcf"));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    open_and_type(path);
    press_save();
    EXPECT_EQ(save_failures(), 0);
    EXPECT_EQ(read_file(other), QByteArray("COMM shared\nx"));
    EXPECT_EQ(stat_of(path).st_ino, stat_of(other).st_ino);
    EXPECT_EQ(stat_of(path).st_nlink, 2u);
}

// A folder of root's that its user may not write to, holding a file of the user's; the save
// runs as that user, so that the system refuses the temporary file as it would for anyone
// but root.
class SaveInAReadOnlyFolder : public SavingOnDisk {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "acting as another user needs root";
        SavingOnDisk::SetUp();
    }
    QString users_file(const QString& folder, const QByteArray& bytes)
    {
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        const QString path = QDir(folder).filePath(QStringLiteral("job.qcf"));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        EXPECT_EQ(::chown(QFile::encodeName(path).constData(), OTHER_UID, OTHER_GID), 0);
        return path;
    }
    void save_as_the_user()
    {
        AsOtherUser user;
        ASSERT_TRUE(user.active());
        press_save();
    }
};

TEST_F(SaveInAReadOnlyFolder, WritesTheFileInPlace)
{
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString path = users_file(dir.filePath(QStringLiteral("shared")), "COMM in a shared folder\n");
    const ino_t inode = stat_of(path).st_ino;
    QcfEditor* editor = open_and_type(path);
    save_as_the_user();
    EXPECT_EQ(save_failures(), 0) << (prompter->messages.isEmpty() ? std::string() : prompter->messages.last().text.toStdString());
    EXPECT_EQ(read_file(path), QByteArray("COMM in a shared folder\nx"));
    EXPECT_EQ(stat_of(path).st_ino, inode);
    EXPECT_FALSE(editor->document()->isModified());
    EXPECT_EQ(status(), QStringLiteral("Saved %1").arg(path));
}

TEST_F(SaveInAReadOnlyFolder, AFailedWriteInPlaceKeepsTheFileAndTheTabsText)
{
    SmallDisk disk;
    SKIP_WITHOUT_SMALL_DISK(disk);
    const QByteArray original = control_text(6000);
    const QString path = users_file(disk.path(QStringLiteral("shared")), original);
    QcfEditor* editor = window->open_path(path);
    ASSERT_NE(editor, nullptr);
    editor->moveCursor(QTextCursor::End);
    // Longer than the room the full disk has left.
    editor->insertPlainText(QString(5000, QLatin1Char('y')));
    const QString typed = editor->toPlainText();
    disk.fill();
    save_as_the_user();
    ASSERT_EQ(save_failures(), 1);
    EXPECT_EQ(prompter->messages.last().text, QStringLiteral("%1:\nNo space left on device").arg(path));
    EXPECT_EQ(read_file(path), original);
    EXPECT_EQ(editor->toPlainText(), typed);
    EXPECT_TRUE(editor->document()->isModified());
}

// --- The history index on a full disk ----------------------------------------------------

// Accepting a refinement whose archive no longer fits on the disk: the box names the index
// and the reason, and the states archived before are still listed.
TEST_F(SavingOnDisk, AnAcceptedRefinementOnAFullDiskKeepsTheHistoryIndexWhole)
{
    SmallDisk disk(4 * 1024 * 1024);
    SKIP_WITHOUT_SMALL_DISK(disk);
    const QString path = disk.path(QStringLiteral("x.qcf"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(EDIT_ORVEL_TESTDATA "/results/two_phases.qcf"), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    {
        QFile data(disk.path(QStringLiteral("x.dat")));
        ASSERT_TRUE(data.open(QIODevice::WriteOnly));
        data.write(scan_data::xy_sigma(20.0, 0.05, 120.0));
    }
    QProcess* running = nullptr;
    const auto run_outside = [&] {
        QProcess process;
        running = &process;
        process.setProgram(QStringLiteral(EDIT_ORVEL_TSK9));
        process.setArguments({QStringLiteral("x.qcf"), QStringLiteral("x.dat")});
        process.setWorkingDirectory(disk.root());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start();
        const bool ended = wait_for([&] { return process.state() == QProcess::NotRunning; }, 20000);
        running = nullptr;
        return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    };
    int results = 0;
    bool fill_on_question = false;
    prompter->on_exec = [&](QDialog& dialog) {
        if (qobject_cast<RefinementResultDialog*>(&dialog)) {
            ++results;
            // Once the program has written everything it writes: the disk is full for the
            // archive alone.
            if (fill_on_question) {
                if (running)
                    running->waitForFinished(20000);
                disk.fill();
            }
        }
        return int(QDialog::Accepted);
    };
    ASSERT_TRUE(run_outside());
    ASSERT_NE(window->open_path(path), nullptr);
    ASSERT_TRUE(run_outside());
    ASSERT_TRUE(wait_for([&] { return core::history::entries(path).size() == 1; }));
    const QString index = QDir(core::history::history_dir(path)).filePath(QStringLiteral("history.json"));
    const QByteArray index_before = read_file(index);

    // The next result is accepted once the disk has filled up.
    fill_on_question = true;
    ASSERT_TRUE(run_outside());
    ASSERT_TRUE(wait_for([&] { return message_titles().contains(QStringLiteral("Could not archive refinement state")); }));
    EXPECT_EQ(results, 2);
    const MessageRequest& box = prompter->messages.last();
    EXPECT_TRUE(box.text.contains(QStringLiteral("history.json"))) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("No space left on device"))) << box.text.toStdString();
    EXPECT_EQ(read_file(index), index_before);
    const QList<core::history::Entry> entries = core::history::entries(path);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(read_file(entries[0].path).isEmpty(), false);
}

} // namespace
} // namespace test_saving_on_disk
