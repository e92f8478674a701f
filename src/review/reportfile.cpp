#include "review/reportfile.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray folderOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

QByteArray baseNameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// Every byte handed to the file system and on the disk: a full disk may refuse
// them only when they are flushed.
bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return ::fdatasync(fd) == 0 || errno == EINVAL;
}

// A file in the output folder that holds the bytes until they are complete.
// Unnamed where the file system allows it, so that a process killed while
// writing leaves nothing behind; otherwise under a hidden name of its own.
class TemporaryFile
{
public:
    TemporaryFile(const QByteArray &folder, const QByteArray &finalName)
        : m_folder(folder)
        , m_finalName(finalName)
    {
        m_fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            return;
        m_error = errno;
        // EISDIR and EOPNOTSUPP tell of a file system without unnamed files;
        // any other error would refuse a named file just the same.
        if (m_error != EISDIR && m_error != EOPNOTSUPP)
            return;
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            m_path = freshName();
            m_fd = ::open(m_path.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666);
            m_error = errno;
            if (m_fd < 0 && m_error != EEXIST)
                break;
        }
        if (m_fd < 0)
            m_path.clear();
    }

    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }

    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Why the file could not be made (an errno value).
    int error() const { return m_error; }

    // Gives the complete file the path, which must be free; fails with EEXIST
    // when any entry holds it. The file stays the caller's to close.
    bool linkAs(const QByteArray &path)
    {
        if (m_path.isEmpty()) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) == 0)
                return true;
            // Without /proc only a process that may look up any file may link one by its descriptor.
            return errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0
                && ::linkat(m_fd, "", AT_FDCWD, path.constData(), AT_EMPTY_PATH) == 0;
        }
        return ::link(m_path.constData(), path.constData()) == 0;
    }

    // Closes the complete file and puts it in the place of whatever stands at
    // the path; a link there is replaced, not followed.
    bool closeAndReplace(const QByteArray &path)
    {
        if (m_path.isEmpty()) {
            // rename() needs a name to move: an unnamed file first gets a hidden one.
            const QByteArray named = freshName();
            if (!linkAs(named))
                return false;
            m_path = named;
        }
        if (!closeFile())
            return false;
        if (::rename(m_path.constData(), path.constData()) != 0)
            return false;
        m_path.clear();
        return true;
    }

    bool closeFile()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    QByteArray freshName() const
    {
        const quint64 random = QRandomGenerator::global()->generate64();
        return m_folder + "/." + m_finalName + '.' + QByteArray::number(random, 36);
    }

    QByteArray m_folder;
    QByteArray m_finalName;
    QByteArray m_path;
    int m_fd = -1;
    int m_error = 0;
};

// Only for a folder that refuses new files: the earlier file is truncated and
// written again, so a failure part-way leaves it cut off.
bool writeInPlace(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened;
    const bool written = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && writeAll(fd, bytes);
    return ::close(fd) == 0 && written;
}

} // namespace

QByteArray pngBytes(const QImage &picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
        return QByteArray();
    return bytes;
}

bool writeReportFile(const QString &path, const QByteArray &bytes)
{
    const QByteArray target = QFile::encodeName(path);
    struct stat earlier;
    const bool earlierFile = ::lstat(target.constData(), &earlier) == 0 && S_ISREG(earlier.st_mode);

    TemporaryFile file(folderOf(target), baseNameOf(target));
    if (!file.isOpen()) {
        // A folder that refuses new files may still hold earlier output files
        // that may be written; a full disk, by contrast, would leave them cut off.
        const bool refused = file.error() == EACCES || file.error() == EPERM;
        return refused && earlierFile && writeInPlace(target, bytes);
    }
    if (earlierFile && ::fchmod(file.fd(), earlier.st_mode & 07777) != 0)
        return false;
    return writeAll(file.fd(), bytes) && file.closeAndReplace(target);
}

bool savePictureFile(const QString &path, const QImage &picture)
{
    const QByteArray bytes = pngBytes(picture);
    return !bytes.isEmpty() && writeReportFile(path, bytes);
}

QString writeNewFile(const std::function<QString(int)> &pathFor, const QByteArray &bytes)
{
    const QByteArray first = QFile::encodeName(pathFor(1));
    TemporaryFile file(folderOf(first), baseNameOf(first));
    if (!file.isOpen() || !writeAll(file.fd(), bytes))
        return QString();
    for (int n = 1;; ++n) {
        const QString path = pathFor(n);
        if (file.linkAs(QFile::encodeName(path))) {
            if (file.closeFile())
                return path;
            ::unlink(QFile::encodeName(path).constData());
            return QString();
        }
        if (errno != EEXIST)
            return QString();
    }
}

bool removeOutputFile(const QString &path)
{
    return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
}
