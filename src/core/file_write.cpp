#include "core/file_write.h"

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#ifdef Q_OS_WIN
#include <QSaveFile>
#else
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace edit_orvel::core::file_write {

#ifdef Q_OS_WIN

void replace_file(const QString& path, const QByteArray& bytes)
{
    // The buffered write of a small file only fails at the flush, which the commit does not
    // report: the flush is asked for and checked before the file is renamed into place.
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw WriteError(file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString error = file.errorString();
        file.cancelWriting();
        throw WriteError(error);
    }
    if (!file.commit())
        throw WriteError(file.errorString());
}

#else

namespace {

QString reason(int error)
{
    return qt_error_string(error);
}

[[noreturn]] void fail(int error)
{
    throw WriteError(reason(error));
}

// Every byte at `offset`, through short writes and interruptions; false with errno set.
bool write_all(int fd, const char* data, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

bool read_all(int fd, QByteArray& out, qint64 size)
{
    out.resize(qsizetype(size));
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out.data() + done, size_t(size - done), off_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        done += n;
    }
    out.resize(qsizetype(done));
    return true;
}

bool sync(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

void sync_folder(const QByteArray& folder)
{
    // The rename is on the disk once the folder is: a failure here leaves a whole file
    // under one name or the other, never half of one, so it is not the write's failure.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        sync(fd);
        ::close(fd);
    }
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes it and answers whether the system reported the close a success: some file
    // systems report a failed write only there.
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

enum class Beside { Written, NoTemporary, OwnerNotKept };

// Writes a new file beside `target` and renames it over it. `old` is the file it replaces,
// or null for a new file.
Beside write_beside(const QByteArray& target, const QByteArray& bytes, const struct stat* old)
{
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? target.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    const QByteArray name = target.mid(slash + 1);
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder + "/." + name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        // 0666 under the umask: the mode a new file gets; a replaced file's is set below.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int error = errno;
        // A folder that cannot take a new file (no write permission, read-only, out of
        // entries) may still hold a file that can be written.
        if (old && (error == EACCES || error == EPERM || error == EROFS || error == ENOSPC || error == EDQUOT))
            return Beside::NoTemporary;
        fail(error);
    }
    Descriptor file(fd);
    bool renamed = false;
    const auto give_up = [&](int error) {
        if (!renamed)
            ::unlink(temporary.constData());
        fail(error);
    };
    if (old) {
        struct stat made {};
        if (::fstat(fd, &made) != 0)
            give_up(errno);
        if ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) && ::fchown(fd, old->st_uid, old->st_gid) != 0) {
            ::unlink(temporary.constData());
            return Beside::OwnerNotKept;
        }
        // After the owner: a change of owner clears the set-id bits.
        if (::fchmod(fd, old->st_mode & 07777) != 0)
            give_up(errno);
    }
    if (!write_all(fd, bytes.constData(), bytes.size(), 0) || !sync(fd))
        give_up(errno);
    if (!file.close())
        give_up(errno);
    if (::rename(temporary.constData(), target.constData()) != 0)
        give_up(errno);
    renamed = true;
    sync_folder(folder);
    return Beside::Written;
}

// Writes over the file's own bytes. The room for a longer text is taken before the first
// byte changes, so that a full disk refuses it with the file as it was; should a write
// still fail, the old bytes are written back.
void write_in_place(const QByteArray& target, const QByteArray& bytes)
{
    int fd = ::open(target.constData(), O_RDWR | O_CLOEXEC);
    const bool readable = fd >= 0;
    if (fd < 0)
        fd = ::open(target.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        fail(errno);
    Descriptor file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        fail(errno);
    const qint64 old_size = st.st_size;
    const qint64 new_size = bytes.size();
    const bool regular = S_ISREG(st.st_mode);
    QByteArray old;
    if (readable && regular && !read_all(fd, old, old_size))
        fail(errno);

    if (regular && new_size > old_size) {
        const int taken = ::posix_fallocate(fd, 0, off_t(new_size));
        if (taken != 0) {
            // Where the file system cannot reserve room, the tail is written first: a
            // failure there is cut off again and the old bytes were never touched.
            if ((taken != EOPNOTSUPP && taken != EINVAL)
                || !write_all(fd, bytes.constData() + old_size, new_size - old_size, old_size)) {
                const int error = taken != EOPNOTSUPP && taken != EINVAL ? taken : errno;
                [[maybe_unused]] const int cut = ::ftruncate(fd, off_t(old_size));
                fail(error);
            }
        }
    }
    const auto put_back = [&](int error) {
        if (regular && old.size() == old_size) {
            write_all(fd, old.constData(), old.size(), 0);
            [[maybe_unused]] const int cut = ::ftruncate(fd, off_t(old_size));
            sync(fd);
        }
        fail(error);
    };
    if (!write_all(fd, bytes.constData(), new_size, 0))
        put_back(errno);
    if (regular && new_size < old_size && ::ftruncate(fd, off_t(new_size)) != 0)
        put_back(errno);
    if (regular && !sync(fd))
        put_back(errno);
    if (!file.close())
        fail(errno);
}

} // namespace

void replace_file(const QString& path, const QByteArray& bytes)
{
    // A link is followed: the file it names is replaced, and the link stays a link.
    QString resolved = QFileInfo(path).absoluteFilePath();
    const QFileInfo info(resolved);
    if (info.isSymLink()) {
        const QString canonical = info.canonicalFilePath();
        resolved = canonical.isEmpty() ? info.symLinkTarget() : canonical;
    }
    const QByteArray target = QFile::encodeName(resolved);
    struct stat old {};
    if (::stat(target.constData(), &old) != 0) {
        if (errno != ENOENT)
            fail(errno);
        if (write_beside(target, bytes, nullptr) != Beside::Written)
            fail(EACCES);
        return;
    }
    if (S_ISDIR(old.st_mode))
        fail(EISDIR);
    // A file the user may not write is not replaced just because its folder allows it.
    if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
        fail(errno);
    // Another name of the same file (a hard link), a device or a pipe: only a write into
    // the file itself reaches them.
    if (!S_ISREG(old.st_mode) || old.st_nlink > 1) {
        write_in_place(target, bytes);
        return;
    }
    if (write_beside(target, bytes, &old) != Beside::Written)
        write_in_place(target, bytes);
}

#endif

} // namespace edit_orvel::core::file_write
