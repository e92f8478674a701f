#include "review/inplacefile.h"

#include "review/outputfolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

FileInPlace::FileInPlace(int folder, const QByteArray &name)
    : m_fd(::openat(folder, name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC))
{
    if (m_fd >= 0 && (::fstat(m_fd, &m_status) != 0 || !S_ISREG(m_status.st_mode) || m_status.st_nlink > 1)) {
        m_otherLinks = S_ISREG(m_status.st_mode) && m_status.st_nlink > 1;
        ::close(m_fd);
        m_fd = -1;
    }
}

FileInPlace::~FileInPlace()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FileInPlace::rewrite(const QByteArray &bytes)
{
    const TerminationDeferred whole;
    const off_t wanted = bytes.size();
    if (!makeRoom(wanted) || !writeAt(m_fd, bytes, 0))
        return false;
    // Only a longer earlier file is cut: some FUSE drivers (fusefat) refuse
    // even a truncation to the size that the file has.
    if (m_status.st_size > wanted && ::ftruncate(m_fd, wanted) != 0)
        return false;
    return syncFile(m_fd);
}

bool FileInPlace::empty()
{
    return ::ftruncate(m_fd, 0) == 0;
}

bool FileInPlace::makeRoom(off_t wanted)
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
    if (wanted == 0 || ::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, 0, wanted) == 0)
        return true;
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
        return false;

    // Without fallocate the file grows with zeros, which the new bytes then
    // overwrite; when the disk refuses them the file goes back to its size.
    const off_t current = m_status.st_size;
    if (wanted <= current)
        return true;
    if (writeAt(m_fd, QByteArray(qsizetype(wanted - current), '\0'), current) && syncFile(m_fd))
        return true;
    const int error = errno;
    ::ftruncate(m_fd, current);
    errno = error;
    return false;
}
