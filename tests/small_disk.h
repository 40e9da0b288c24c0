// A small file system of the test's own: a tmpfs mounted in a fresh temporary folder, which
// a test can fill to the last page, and unmounted when it goes. Mounting needs root (as in
// CI); where the system refuses it, `mounted()` is false and `refusal()` says why.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace edit_orvel::test_disk {

class SmallDisk {
public:
    static constexpr qint64 PAGE = 4096;

    explicit SmallDisk(qint64 bytes = 64 * 1024)
    {
        // Open to every user, so that a test can act as one on the disk.
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
        root_ = dir_.filePath(QStringLiteral("disk"));
        QDir().mkpath(root_);
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        if (::mount("tmpfs", QFile::encodeName(root_).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0)
            mounted_ = true;
        else
            refusal_ = std::string("mounting a tmpfs was refused: ") + std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (filler_ >= 0)
            ::close(filler_);
        if (mounted_)
            ::umount2(QFile::encodeName(root_).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& refusal() const { return refusal_; }
    QString path(const QString& name) const { return QDir(root_).filePath(name); }
    QString root() const { return root_; }

    // Takes every free page but `left` bytes' worth (rounded up to whole pages).
    void fill(qint64 left = 0)
    {
        const QByteArray filler_path = QFile::encodeName(path(QStringLiteral(".filler")));
        filler_ = ::open(filler_path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (filler_ < 0)
            return;
        const QByteArray page(PAGE, 'f');
        qint64 size = 0;
        while (::write(filler_, page.constData(), size_t(PAGE)) == PAGE)
            size += PAGE;
        // A last short write may have taken part of a page: cut back to whole pages.
        const qint64 pages_left = (left + PAGE - 1) / PAGE;
        size = std::max<qint64>(0, size - pages_left * PAGE);
        [[maybe_unused]] const int cut = ::ftruncate(filler_, off_t(size));
    }
    // The bytes still free.
    qint64 free_bytes() const
    {
        struct statvfs st {};
        if (::statvfs(QFile::encodeName(root_).constData(), &st) != 0)
            return -1;
        return qint64(st.f_bavail) * qint64(st.f_frsize);
    }

private:
    QTemporaryDir dir_;
    QString root_;
    bool mounted_ = false;
    std::string refusal_;
    int filler_ = -1;
};

} // namespace edit_orvel::test_disk

// Skips the test, saying why, when the system does not let it mount its small disk.
#define SKIP_WITHOUT_SMALL_DISK(disk)                                                    \
    do {                                                                                 \
        if (!(disk).mounted())                                                           \
            GTEST_SKIP() << (disk).refusal() << " (the full-disk tests need root)";      \
    } while (false)
