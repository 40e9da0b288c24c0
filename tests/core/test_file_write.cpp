// The writer behind every save: whole or not at all on a real full disk, and the file kept as
// it was (owner, mode, hard links, links, a folder that takes no new file) but for its bytes.
#include "core/file_write.h"
#include "core/history.h"

#include "other_user.h"
#include "qt_printers.h"
#include "small_disk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test_file_write {

using namespace edit_orvel::core;
using edit_orvel::test_disk::AsOtherUser;
using edit_orvel::test_disk::OTHER_GID;
using edit_orvel::test_disk::OTHER_UID;
using edit_orvel::test_disk::SmallDisk;

namespace {

// Opening for writing truncates an existing file but keeps its inode, so owner, mode and hard
// links survive a second put. The flush brings a failed write to light here instead of at close,
// where it would go unseen. A failed ASSERT leaves only this helper: the test is marked failed,
// but its body runs on.
void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
    ASSERT_TRUE(file.flush());
}

// A file that cannot be opened reads as empty, just like an empty file. Comparisons therefore mean
// something only against bytes known not to be empty.
QByteArray read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// lstat describes a symbolic link itself, not the file it names. If the call fails, the zeroed
// struct comes back, with inode, mode and link count all 0.
struct stat stat_of(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Repeats a 30-byte line and cuts the result to exactly size bytes, so the last line may be
// partial. Different fill letters keep old and new text distinguishable even where their lengths
// nearly agree, so a half-replaced file cannot pass for either.
QByteArray text_of(qint64 size, char fill)
{
    QByteArray out;
    while (out.size() < size)
        out += QByteArray("COMM line of a control file ") + fill + '\n';
    out.truncate(size);
    return out;
}

// Turns the outcome into a value that tests can compare: a null string for success, the message of
// the WriteError otherwise. An exception of another type passes through and fails the test.
QString write_error(const QString& path, const QByteArray& bytes)
{
    try {
        file_write::replace_file(path, bytes);
    } catch (const file_write::WriteError& e) {
        return e.message();
    }
    return QString();
}

} // namespace

// --- A full disk ------------------------------------------------------------------------

struct FullDiskCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    qint64 old_size;
    qint64 new_size;
    // Bytes left free after the old file is in place, handed to SmallDisk::fill.
    qint64 room_left;
    bool hard_linked;
};

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, TheWriteFailsWithTheSystemsReasonAndTheOldFileStaysWhole)
{
    SmallDisk disk;
    SKIP_WITHOUT_SMALL_DISK(disk);
    const FullDiskCase& row = GetParam();
    const QString path = disk.path(QStringLiteral("job.qcf"));
    const QByteArray old_bytes = text_of(row.old_size, 'a');
    // The old file, and its second link if there is one, must exist before the disk is filled;
    // afterwards there might be no room to create them.
    put(path, old_bytes);
    if (row.hard_linked) {
        ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(disk.path(QStringLiteral("other.qcf"))).constData()), 0);
    }
    disk.fill(row.room_left);
    // Guards the setup: with room for the whole new text the write could succeed, and the row
    // would test nothing.
    ASSERT_LT(disk.free_bytes(), row.new_size);

    EXPECT_EQ(write_error(path, text_of(row.new_size, 'b')), QStringLiteral("No space left on device"));
    EXPECT_EQ(read(path), old_bytes);
    QStringList expected{QStringLiteral("job.qcf")};
    if (row.hard_linked) {
        EXPECT_EQ(read(disk.path(QStringLiteral("other.qcf"))), old_bytes);
        expected << QStringLiteral("other.qcf");
    }
    // Nothing half-written is left beside it.
    EXPECT_EQ(QDir(disk.root()).entryList(QDir::Files), expected);
}

// The sizes are chosen around 4096-byte pages. A text of 12001 bytes needs three pages for a new
// file, and 8192 bytes leave two. The hard-linked file already holds three pages and needs five
// for 20000 bytes, so it lacks two while only one is free.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FullDisk,
    ::testing::Values(
        // Under the toolkit's write buffer: once reported as written, and left empty.
        FullDiskCase{"small_file_on_a_disk_without_a_free_page", 3500, 3501, 0, false},
        // Once cut short at the last free page.
        FullDiskCase{"mid_sized_file_with_two_pages_left", 12000, 12001, 8192, false},
        FullDiskCase{"large_file_with_two_pages_left", 20000, 40000, 8192, false},
        // Written in place: the room is taken before the first byte changes.
        FullDiskCase{"hard_linked_file_growing_in_place", 12000, 20000, 4096, true}),
    [](const auto& row) { return std::string(row.param.name); });

// Both 12000 and 9000 bytes take three 4096-byte pages, so a write in place can reuse what the
// file already holds. A new file beside it would find no room, and replacing the name would also
// part it from the other link.
TEST(FullDiskInPlace, AShorterTextOfAHardLinkedFileNeedsNoRoomAndIsWritten)
{
    SmallDisk disk;
    SKIP_WITHOUT_SMALL_DISK(disk);
    const QString path = disk.path(QStringLiteral("job.qcf"));
    put(path, text_of(12000, 'a'));
    const QString other = disk.path(QStringLiteral("other.qcf"));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    disk.fill();
    const QByteArray shorter = text_of(9000, 'b');
    EXPECT_EQ(write_error(path, shorter), QString());
    EXPECT_EQ(read(path), shorter);
    EXPECT_EQ(read(other), shorter);
}

// The first archive is made while there is room and its index is kept for comparison. The second
// must then fail with an ArchiveError, leave the index the same byte for byte, and still let
// entries() list the first state.
TEST(FullDiskHistory, AnArchiveOnAFullDiskKeepsTheIndexAndTheStatesBeforeIt)
{
    SmallDisk disk(128 * 1024);
    SKIP_WITHOUT_SMALL_DISK(disk);
    const QString qcf = disk.path(QStringLiteral("job.qcf"));
    put(qcf, "COMM first state\n! Current global Chi2 (Bragg contrib.) =       4.97\n");
    put(disk.path(QStringLiteral("job.prf")), text_of(3000, 'p'));
    history::archive(qcf, QStringLiteral("first"));
    const QString index = QDir(history::history_dir(qcf)).filePath(QStringLiteral("history.json"));
    const QByteArray index_before = read(index);
    // read() gives empty bytes for a missing file, so without this check a wrong index path would
    // let the later comparison pass with nothing on either side.
    ASSERT_FALSE(index_before.isEmpty());

    // The second state is written before the disk is filled, so that the archive is what runs out
    // of room, not this helper.
    put(qcf, "COMM second state\n! Current global Chi2 (Bragg contrib.) =       3.10\n");
    disk.fill();
    try {
        history::archive(qcf, QStringLiteral("second"));
        ADD_FAILURE() << "archived on a full disk";
    } catch (const history::ArchiveError& e) {
        // The first file that could not be written is named, with the reason.
        EXPECT_TRUE(e.message().contains(QStringLiteral("history.json"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("No space left on device"))) << e.message().toStdString();
    }
    EXPECT_EQ(read(index), index_before);
    const QList<history::Entry> entries = history::entries(qcf);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].number, 1);
    EXPECT_EQ(entries[0].label, QStringLiteral("first"));
}

// --- The file as it was -----------------------------------------------------------------

TEST(FileAsItWas, AReplacedFileKeepsItsOwnerGroupAndMode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("job.qcf"));
    put(path, "old\n");
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), OTHER_UID, OTHER_GID), 0);
    // 0640 differs from both the usual 0644 of a new file and the 0600 of a typical temporary
    // file, so neither can be mistaken for the kept mode.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);

    ASSERT_EQ(write_error(path, "new\n"), QString());
    const struct stat st = stat_of(path);
    EXPECT_EQ(st.st_uid, OTHER_UID);
    EXPECT_EQ(st.st_gid, OTHER_GID);
    // st_mode also carries the file type; the mask leaves the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(read(path), QByteArray("new\n"));
}

TEST(FileAsItWas, ANewFileGetsTheModeOfANewFileNotOneOnlyItsOwnerCanRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("new.qcf"));
    // The mask belongs to the whole process, so it is set to a known value and the old one put
    // back. A new file then gets 0666 without the bits of 022, which is 0644, whatever mask the
    // tests were started with.
    const mode_t mask = ::umask(022);
    ASSERT_EQ(write_error(path, "text\n"), QString());
    ::umask(mask);
    EXPECT_EQ(stat_of(path).st_mode & 07777, 0644u);
}

TEST(FileAsItWas, AFileWithOtherHardLinksIsWrittenInPlaceSoTheLinksKeepSharingIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("job.qcf"));
    const QString other = dir.filePath(QStringLiteral("copy.qcf"));
    put(path, "old text\n");
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    // The inode number is the file's identity: a new file renamed over the path would normally
    // show another number and leave copy.qcf with the old text.
    const ino_t inode = stat_of(path).st_ino;

    // First longer, then shorter than what is there. The second pass needs the file cut to its new
    // length: 6 bytes over 31 would otherwise leave 25 old ones behind.
    for (const QByteArray& bytes : {QByteArray("a longer text than the old one\n"), QByteArray("short\n")}) {
        ASSERT_EQ(write_error(path, bytes), QString());
        EXPECT_EQ(read(path), bytes);
        EXPECT_EQ(read(other), bytes);
        EXPECT_EQ(stat_of(path).st_ino, inode);
        EXPECT_EQ(stat_of(path).st_nlink, 2u);
    }
}

TEST(FileAsItWas, ALinkStaysALinkAndTheFileItNamesTakesTheBytes)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("real.qcf"));
    const QString link = dir.filePath(QStringLiteral("link.qcf"));
    put(target, "old\n");
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_EQ(write_error(link, "new\n"), QString());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(read(target), QByteArray("new\n"));
}

// A folder its user may not write to: the folder is root's, the file the user's, and the
// write runs as that user, so that the system refuses the temporary file as it would for
// anyone but root.
class ReadOnlyFolder : public ::testing::Test {
protected:
    // A skip here also keeps the test body from running. The temporary folder is created for its
    // owner alone, so it is opened to 0755 to let the other user reach what is inside. The
    // explicit chmod of the inner folder makes its mode independent of the umask: others may enter
    // it but not create files.
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "acting as another user needs root";
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        folder = dir.filePath(QStringLiteral("shared"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    }
    // Makes job.qcf as root and then gives it away, so it must be called before AsOtherUser takes
    // effect. It returns a value, which rules out ASSERT macros; the EXPECT ones record a failure
    // and go on.
    QString own_file(const QString& in, const QByteArray& bytes, mode_t mode = 0644)
    {
        const QString path = QDir(in).filePath(QStringLiteral("job.qcf"));
        put(path, bytes);
        EXPECT_EQ(::chown(QFile::encodeName(path).constData(), OTHER_UID, OTHER_GID), 0);
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        return path;
    }
    QTemporaryDir dir;
    QString folder;
};

TEST_F(ReadOnlyFolder, AWritableFileIsWrittenInPlace)
{
    const QString path = own_file(folder, "old text\n");
    const ino_t inode = stat_of(path).st_ino;
    // Declared outside the block so that the result outlives the user switch; the checks after the
    // block no longer run under the other user.
    QString error;
    {
        AsOtherUser user;
        // As root the folder would refuse nothing, so the test stops here if the switch did not
        // take place.
        ASSERT_TRUE(user.active());
        // The folder really refuses this user a new file.
        EXPECT_NE(::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK, AT_EACCESS), 0);
        error = write_error(path, "a new and longer text\n");
    }
    EXPECT_EQ(error, QString());
    EXPECT_EQ(read(path), QByteArray("a new and longer text\n"));
    EXPECT_EQ(stat_of(path).st_ino, inode);
    EXPECT_EQ(stat_of(path).st_uid, OTHER_UID);
}

TEST_F(ReadOnlyFolder, AFileOfAnotherOwnerInTheUsersOwnFolderKeepsItsOwnerByAWriteInPlace)
{
    // The user's folder, a file of root's the user's group may write: a new file could not
    // be given root as its owner, so the file itself takes the bytes.
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), OTHER_UID, OTHER_GID), 0);
    const QString path = QDir(folder).filePath(QStringLiteral("job.qcf"));
    put(path, "old text\n");
    // The group and mode 0664 are what let the user write: the owner is root, and others may only
    // read.
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 0, OTHER_GID), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0664), 0);
    const ino_t inode = stat_of(path).st_ino;
    QString error;
    {
        AsOtherUser user;
        ASSERT_TRUE(user.active());
        error = write_error(path, "new text\n");
    }
    EXPECT_EQ(error, QString());
    EXPECT_EQ(read(path), QByteArray("new text\n"));
    EXPECT_EQ(stat_of(path).st_ino, inode);
    EXPECT_EQ(stat_of(path).st_uid, 0u);
    // Nothing left beside it.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("job.qcf")});
}

// Both ways are closed: the folder takes no new file, and mode 0444 denies writing even to the
// file's owner. The refusal must come before the old bytes are touched.
TEST_F(ReadOnlyFolder, AFileTheUserMayNotWriteIsRefusedAndKept)
{
    const QString path = own_file(folder, "old text\n", 0444);
    QString error;
    {
        AsOtherUser user;
        ASSERT_TRUE(user.active());
        error = write_error(path, "new\n");
    }
    EXPECT_EQ(error, QStringLiteral("Permission denied"));
    EXPECT_EQ(read(path), QByteArray("old text\n"));
}

// own_file takes its folder as an argument, so the file can lie on the small disk instead of in
// the fixture's folder. Its 6000 bytes fill two 4096-byte pages and 12000 need a third, which the
// full disk cannot give. Since no new file is possible either, the old text survives only if room
// is secured before it is overwritten.
TEST_F(ReadOnlyFolder, InPlaceOnAFullDiskTheOldBytesStay)
{
    SmallDisk disk;
    SKIP_WITHOUT_SMALL_DISK(disk);
    const QString on_disk = disk.path(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(on_disk));
    const QByteArray old_bytes = text_of(6000, 'a');
    const QString path = own_file(on_disk, old_bytes);
    disk.fill();
    QString error;
    {
        AsOtherUser user;
        ASSERT_TRUE(user.active());
        error = write_error(path, text_of(12000, 'b'));
    }
    EXPECT_EQ(error, QStringLiteral("No space left on device"));
    EXPECT_EQ(read(path), old_bytes);
}

} // namespace test_file_write
