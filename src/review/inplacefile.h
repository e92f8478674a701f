#ifndef INPLACEFILE_H
#define INPLACEFILE_H

#include <QByteArray>

#include <sys/stat.h>

// An earlier regular file opened for writing in place, for a folder that
// refuses to let it be replaced. A file with other links is not opened: what
// they name elsewhere would change with it.
class FileInPlace
{
public:
    // How long another writer may keep the file locked before the file counts as in use.
    static constexpr int LockWaitSeconds = 5;

    FileInPlace(int folder, const QByteArray &name);
    ~FileInPlace();

    FileInPlace(const FileInPlace &) = delete;
    FileInPlace &operator=(const FileInPlace &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Why the file could not be opened (a lease held on it, a link swapped in,
    // an immutable file); 0 when it was opened, or left alone as not a
    // regular file or for its other links.
    int error() const { return m_error; }
    // Whether the file was left alone for its other links.
    bool hasOtherLinks() const { return m_otherLinks; }

    // Takes the file for this program alone, so that two of its runs never
    // write it at once: an exclusive lock, waited for up to LockWaitSeconds.
    // Where the file system has no locks, it goes ahead unlocked. False when
    // another process kept the file locked all that time.
    bool lock();

    // Writes the bytes over the file's own and cuts it to their length, once
    // the whole new content is sure to find room: within the file-size limit,
    // in the file system's free space (a copy-on-write file system takes a new
    // block for every block overwritten) and in blocks allocated to the file
    // (the holes of a sparse file and any growth). Where room is lacking
    // (EFBIG, ENOSPC) the file is left as it was. False, with errno set, when
    // not every byte was written.
    bool rewrite(const QByteArray &bytes);

    // Cuts the file to nothing; false, with errno set, when it could not be.
    bool empty();

private:
    bool makeRoom(off_t wanted, off_t current);
    bool cutTo(off_t length);

    int m_fd;
    int m_error = 0;
    bool m_otherLinks = false;
};

#endif // INPLACEFILE_H
