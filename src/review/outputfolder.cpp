#include "review/outputfolder.h"

#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

bool writeAt(int fd, const QByteArray &bytes, off_t offset)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::pwrite(fd, data, size_t(left), offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
        offset += written;
    }
    return true;
}

bool syncFile(int fd)
{
    // EINVAL: a file that cannot be synced, such as a pipe.
    return ::fdatasync(fd) == 0 || errno == EINVAL;
}

volatile sig_atomic_t TerminationDeferred::s_pending = 0;

TerminationDeferred::TerminationDeferred()
{
    struct sigaction deferring = {};
    deferring.sa_handler = [](int signalNumber) { s_pending = signalNumber; };
    deferring.sa_flags = SA_RESTART;
    sigemptyset(&deferring.sa_mask);
    for (int i = 0; i < SignalCount; ++i)
        ::sigaction(Signals[i], &deferring, &m_previous[i]);
}

TerminationDeferred::~TerminationDeferred()
{
    // What failed while the signals waited is still to be told.
    const int error = errno;
    for (int i = 0; i < SignalCount; ++i)
        ::sigaction(Signals[i], &m_previous[i], nullptr);
    const int pending = s_pending;
    s_pending = 0;
    if (pending != 0)
        ::raise(pending);
    errno = error;
}

OutputFolder::OutputFolder(const QByteArray &path)
    : m_fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    // A folder that may be searched but not read still takes files.
    if (m_fd < 0 && errno == EACCES) {
        m_fd = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        m_searchOnly = m_fd >= 0;
    }
    m_error = m_fd < 0 ? errno : 0;
}

OutputFolder::~OutputFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool OutputFolder::isAppendOnly() const
{
    // statx tells through any handle, one opened for searching only included,
    // where the file system tells at all.
    struct statx status;
    if (::statx(m_fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_TYPE, &status) == 0
        && (status.stx_attributes_mask & STATX_ATTR_APPEND) != 0)
        return (status.stx_attributes & STATX_ATTR_APPEND) != 0;
    // An older kernel: the file system's own flags, which a handle for
    // searching only cannot ask for. The kernel reads and writes an int,
    // whatever the request's name says.
    int flags = 0;
    return !m_searchOnly && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

bool OutputFolder::sync() const
{
    if (m_searchOnly)
        return true;
    // EINVAL (or EROFS): a file system that cannot sync a folder.
    return ::fsync(m_fd) == 0 || errno == EINVAL || errno == EROFS;
}

TemporaryFile::TemporaryFile(int folder, const QByteArray &finalName, Naming naming)
    : m_folder(folder)
    , m_finalName(finalName)
{
    if (naming != Naming::HiddenName) {
        m_fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            return;
        m_error = errno;
        // Failing that (a file system without unnamed files, or a folder that
        // refuses any new file), a named file is tried, whose error tells a
        // person more: a folder that was deleted refuses an unnamed file as
        // not permitted, a named one as not there.
        if (naming == Naming::UnnamedOnly)
            return;
    }
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        const QByteArray name = freshName();
        m_fd = ::openat(folder, name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (m_fd >= 0)
            m_name = name;
        else if ((m_error = errno) != EEXIST)
            break;
    }
}

TemporaryFile::~TemporaryFile()
{
    discard();
}

bool TemporaryFile::discard()
{
    close();
    if (m_name.isEmpty())
        return true;
    if (!remember(::unlinkat(m_folder, m_name.constData(), 0) == 0 || errno == ENOENT))
        return false;
    m_name.clear();
    return true;
}

bool TemporaryFile::write(const QByteArray &bytes)
{
    return remember(writeAt(m_fd, bytes, 0) && syncFile(m_fd));
}

bool TemporaryFile::giveHiddenName()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = freshName();
        if (linkAs(name)) {
            m_name = name;
            return true;
        }
        if (m_error != EEXIST)
            return false;
    }
    return false;
}

bool TemporaryFile::linkAs(const QByteArray &name)
{
    if (hasName())
        return remember(::linkat(m_folder, m_name.constData(), m_folder, name.constData(), 0) == 0);
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
    if (::linkat(AT_FDCWD, self.constData(), m_folder, name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    // Without /proc only a process that may look up any file may link one by its descriptor.
    if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0)
        return remember(false);
    return remember(::linkat(m_fd, "", m_folder, name.constData(), AT_EMPTY_PATH) == 0);
}

bool TemporaryFile::close()
{
    if (m_fd < 0)
        return m_closed;
    const int fd = m_fd;
    m_fd = -1;
    m_closed = remember(::close(fd) == 0);
    return m_closed;
}

bool TemporaryFile::remember(bool succeeded)
{
    if (!succeeded)
        m_error = errno;
    return succeeded;
}

QByteArray TemporaryFile::freshName() const
{
    const quint64 random = QRandomGenerator::global()->generate64();
    return '.' + m_finalName + '.' + QByteArray::number(random, 36);
}
