#include "review/inplacefile.h"

#include "review/outputfolder.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

FileInPlace::FileInPlace(int folder, const QByteArray &name)
    : m_fd(::openat(folder, name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC))
{
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    struct stat status;
    if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink > 1) {
        m_otherLinks = S_ISREG(status.st_mode) && status.st_nlink > 1;
        ::close(m_fd);
        m_fd = -1;
    }
}

FileInPlace::~FileInPlace()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FileInPlace::lock()
{
    constexpr long PollNanoseconds = 20 * 1000 * 1000;
    for (long waited = 0;; waited += PollNanoseconds) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        // ENOLCK, EOPNOTSUPP, EINVAL: a file system without locks (an NFS
        // mount without its lock service, some FUSE drivers).
        if (errno != EWOULDBLOCK && errno != EINTR)
            return true;
        if (waited >= LockWaitSeconds * 1000L * 1000 * 1000)
            return false;
        const timespec pause = {0, PollNanoseconds};
        ::nanosleep(&pause, nullptr);
    }
}

bool FileInPlace::rewrite(const QByteArray &bytes)
{
    const TerminationDeferred whole;
    const off_t wanted = bytes.size();
    // The size as it is now: another program may have written the file since it was opened.
    struct stat status;
    if (::fstat(m_fd, &status) != 0 || !makeRoom(wanted, status.st_size) || !writeAt(m_fd, bytes, 0))
        return false;
    return cutTo(wanted) && syncFile(m_fd);
}

bool FileInPlace::empty()
{
    return ::ftruncate(m_fd, 0) == 0;
}

bool FileInPlace::cutTo(off_t length)
{
    // Whatever length the file has by now, another program's writes included,
    // nothing may follow the new bytes. Only a longer file is cut: some FUSE
    // drivers (fusefat) refuse even a truncation to the size that the file has.
    struct stat status;
    if (::fstat(m_fd, &status) != 0)
        return false;
    return status.st_size <= length || ::ftruncate(m_fd, length) == 0;
}

bool FileInPlace::makeRoom(off_t wanted, off_t current)
{
    // With SIGXFSZ ignored a write past the limit fails part-way; it must not start.
    rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && rlim_t(wanted) > limit.rlim_cur) {
        errno = EFBIG;
        return false;
    }
    // Every block of the new content may need a new one. A file system that
    // tells nothing of its size (a FUSE driver without statfs reports none)
    // leaves the judgement to the allocation below.
    struct statvfs volume;
    if (::fstatvfs(m_fd, &volume) == 0 && volume.f_blocks > 0 && volume.f_frsize > 0) {
        const fsblkcnt_t needed = (fsblkcnt_t(wanted) + volume.f_frsize - 1) / volume.f_frsize;
        if (needed > volume.f_bavail) {
            errno = ENOSPC;
            return false;
        }
    }
    if (wanted == 0)
        return true;
    int allocated;
    do
        allocated = ::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, 0, wanted);
    while (allocated != 0 && errno == EINTR);
    if (allocated == 0)
        return true;
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
        return false;

    // Without fallocate the file grows with zeros, which the new bytes then
    // overwrite; when the disk refuses them the file goes back to its size.
    if (wanted <= current)
        return true;
    if (writeAt(m_fd, QByteArray(qsizetype(wanted - current), '\0'), current) && syncFile(m_fd))
        return true;
    const int error = errno;
    ::ftruncate(m_fd, current);
    errno = error;
    return false;
}
