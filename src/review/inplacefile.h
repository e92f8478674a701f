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
    FileInPlace(int folder, const QByteArray &name);
    ~FileInPlace();

    FileInPlace(const FileInPlace &) = delete;
    FileInPlace &operator=(const FileInPlace &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Whether the file was left alone for its other links.
    bool hasOtherLinks() const { return m_otherLinks; }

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
    bool makeRoom(off_t wanted);

    int m_fd;
    struct stat m_status = {};
    bool m_otherLinks = false;
};

#endif // INPLACEFILE_H
