#include "review/reportfile.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An output path as the system's bytes, split at its last slash.
struct PathParts
{
    QByteArray folder;
    QByteArray name;
};

PathParts splitPath(const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    const int slash = bytes.lastIndexOf('/');
    if (slash < 0)
        return {QByteArrayLiteral("."), bytes};
    return {slash == 0 ? QByteArrayLiteral("/") : bytes.left(slash), bytes.mid(slash + 1)};
}

bool fail(QString *problem, const QString &line)
{
    if (problem)
        *problem = line;
    return false;
}

QString cannotWrite(const QString &path, int error)
{
    return QStringLiteral("cannot write %1: %2").arg(path, qt_error_string(error));
}

// A folder that lets no new file be made in it, or no file of another user be
// replaced (a sticky folder).
bool refusesNewFiles(int error)
{
    return error == EACCES || error == EPERM;
}

bool syncFile(int fd)
{
    // EINVAL: a file that cannot be synced, such as a pipe.
    return ::fdatasync(fd) == 0 || errno == EINVAL;
}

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

// Holds back the signals that ask the program to end (an interrupt from the
// terminal, kill's default, a closed terminal) while a file stands unfinished
// under its final name. One that comes meanwhile takes its course once the
// file is whole. Process-wide, as any thread may receive such a signal.
class TerminationDeferred
{
public:
    TerminationDeferred()
    {
        struct sigaction deferring = {};
        deferring.sa_handler = [](int signalNumber) { s_pending = signalNumber; };
        deferring.sa_flags = SA_RESTART;
        sigemptyset(&deferring.sa_mask);
        for (int i = 0; i < SignalCount; ++i)
            ::sigaction(Signals[i], &deferring, &m_previous[i]);
    }

    ~TerminationDeferred()
    {
        for (int i = 0; i < SignalCount; ++i)
            ::sigaction(Signals[i], &m_previous[i], nullptr);
        const int pending = s_pending;
        s_pending = 0;
        if (pending != 0)
            ::raise(pending);
    }

    TerminationDeferred(const TerminationDeferred &) = delete;
    TerminationDeferred &operator=(const TerminationDeferred &) = delete;

private:
    static constexpr int SignalCount = 3;
    static constexpr int Signals[SignalCount] = {SIGINT, SIGTERM, SIGHUP};
    static volatile sig_atomic_t s_pending;
    struct sigaction m_previous[SignalCount] = {};
};

volatile sig_atomic_t TerminationDeferred::s_pending = 0;

// An open handle on the folder of an output file. Every name is made, linked
// and renamed relative to it, so that any name that fits in the folder can be
// used, hidden temporary ones included, even where the full path of the name
// would be longer than PATH_MAX.
class OutputFolder
{
public:
    explicit OutputFolder(const QByteArray &path)
        : m_fd(::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC))
        , m_error(m_fd < 0 ? errno : 0)
    {
    }

    ~OutputFolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    OutputFolder(const OutputFolder &) = delete;
    OutputFolder &operator=(const OutputFolder &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Why the folder could not be opened (an errno value).
    int error() const { return m_error; }

private:
    int m_fd;
    int m_error;
};

enum class Naming {
    // Unnamed where the file system allows it, so that a process killed while
    // writing leaves nothing behind; otherwise under a hidden name.
    UnnamedWherePossible,
    HiddenName,
};

// A file in the output folder that holds the bytes until they are complete.
class TemporaryFile
{
public:
    TemporaryFile(int folder, const QByteArray &finalName, Naming naming)
        : m_folder(folder)
        , m_finalName(finalName)
    {
        if (naming == Naming::UnnamedWherePossible) {
            m_fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
            // Failing that (a file system without unnamed files, or a folder
            // that refuses any new file), a named file is tried, whose error
            // tells a person more: a folder that was deleted refuses an unnamed
            // file as not permitted, a named one as not there.
            if (m_fd >= 0)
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

    ~TemporaryFile()
    {
        close();
        if (!m_name.isEmpty())
            ::unlinkat(m_folder, m_name.constData(), 0);
    }

    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    bool hasName() const { return !m_name.isEmpty(); }
    const QByteArray &name() const { return m_name; }
    // Why the last step failed (an errno value).
    int error() const { return m_error; }

    // Every byte handed to the file system and on the disk: a full disk may
    // refuse them only when they are flushed.
    bool write(const QByteArray &bytes) { return remember(writeAt(m_fd, bytes, 0) && syncFile(m_fd)); }

    // Gives an unnamed file a hidden name of its own, as a rename needs one.
    bool giveHiddenName()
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

    // Gives the complete file the name as well, which must be free; fails with
    // EEXIST when any entry holds it.
    bool linkAs(const QByteArray &name)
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

    // Closes the file; true when it was closed without an error, now or before.
    bool close()
    {
        if (m_fd < 0)
            return m_closed;
        const int fd = m_fd;
        m_fd = -1;
        m_closed = remember(::close(fd) == 0);
        return m_closed;
    }

    // The hidden name has gone to the final name: nothing is left to remove.
    void release() { m_name.clear(); }

private:
    bool remember(bool succeeded)
    {
        if (!succeeded)
            m_error = errno;
        return succeeded;
    }

    QByteArray freshName() const
    {
        const quint64 random = QRandomGenerator::global()->generate64();
        return '.' + m_finalName + '.' + QByteArray::number(random, 36);
    }

    int m_folder;
    QByteArray m_finalName;
    QByteArray m_name;
    int m_fd = -1;
    int m_error = 0;
    bool m_closed = false;
};

// A temporary file in the folder holding the bytes, complete on the disk, or
// null with the reason in error. Given an earlier file, it takes that file's
// permission bits where the file system allows.
std::unique_ptr<TemporaryFile> writtenFile(int folder, const QByteArray &finalName, const QByteArray &bytes,
                                           Naming naming, const struct stat *earlier, int *error)
{
    auto file = std::make_unique<TemporaryFile>(folder, finalName, naming);
    if (file->isOpen() && earlier) {
        // Only a courtesy: a file system without modes (FAT) refuses it, and
        // the set-user and set-group bits never carry over to a new owner.
        ::fchmod(file->fd(), earlier->st_mode & 0777);
    }
    if (file->isOpen() && file->write(bytes))
        return file;
    *error = file->error();
    return nullptr;
}

// Makes sure the disk has room for the file to grow from its current size to
// the wanted one, before any of its bytes is overwritten.
bool reserveRoom(int fd, off_t current, off_t wanted)
{
    if (wanted <= current)
        return true;
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, current, wanted - current) == 0)
        return true;
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
        return false;
    // Without fallocate the file grows with zeros, which the new bytes then
    // overwrite; when the disk refuses them the file goes back to its size.
    if (writeAt(fd, QByteArray(qsizetype(wanted - current), '\0'), current) && syncFile(fd))
        return true;
    const int error = errno;
    ::ftruncate(fd, current);
    errno = error;
    return false;
}

// An earlier regular file opened for writing in place, where a folder refuses
// to let it be replaced. A file with other links is not opened: what they name
// elsewhere would change with it.
class FileInPlace
{
public:
    FileInPlace(int folder, const QByteArray &name)
        : m_fd(::openat(folder, name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC))
    {
        if (m_fd >= 0 && (::fstat(m_fd, &m_status) != 0 || !S_ISREG(m_status.st_mode) || m_status.st_nlink > 1)) {
            m_otherLinks = S_ISREG(m_status.st_mode) && m_status.st_nlink > 1;
            ::close(m_fd);
            m_fd = -1;
        }
    }

    ~FileInPlace()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    FileInPlace(const FileInPlace &) = delete;
    FileInPlace &operator=(const FileInPlace &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    off_t size() const { return m_status.st_size; }
    // Whether the file was left alone for its other links.
    bool hasOtherLinks() const { return m_otherLinks; }

private:
    int m_fd;
    struct stat m_status = {};
    bool m_otherLinks = false;
};

// Only for a folder that refuses a new file or the replacement of this one
// (the refusal): the earlier file is written again in place. A full disk
// leaves it as it was.
bool writeInPlace(int folder, const QByteArray &name, const QString &path, const QByteArray &bytes, int refusal,
                  QString *problem)
{
    const FileInPlace file(folder, name);
    if (file.hasOtherLinks())
        return fail(problem, cannotWrite(path, refusal)
                        + QStringLiteral("; it has other links, which writing it in place would change too"));
    if (!file.isOpen())
        return fail(problem, cannotWrite(path, refusal));

    const TerminationDeferred whole;
    if (!reserveRoom(file.fd(), file.size(), bytes.size()))
        return fail(problem, cannotWrite(path, errno));
    if (!writeAt(file.fd(), bytes, 0) || ::ftruncate(file.fd(), bytes.size()) != 0 || !syncFile(file.fd()))
        return fail(problem, cannotWrite(path, errno));
    return true;
}

enum class Claim {
    Claimed,
    Taken,
    Failed,
};

// Gives the complete file the name unless some entry already holds it.
Claim claimName(std::unique_ptr<TemporaryFile> &file, int folder, const QByteArray &name, const QByteArray &bytes,
                int *error)
{
    // A link gives the complete file its name at once and never replaces anything.
    if (file->linkAs(name)) {
        if (file->close())
            return Claim::Claimed;
        *error = file->error();
        ::unlinkat(folder, name.constData(), 0);
        return Claim::Failed;
    }
    *error = file->error();
    if (*error == EEXIST)
        return Claim::Taken;
    if (!file->hasName()) {
        // No link to an unnamed file here: one with a hidden name may still be
        // linked or renamed.
        file = writtenFile(folder, name, bytes, Naming::HiddenName, nullptr, error);
        return file ? claimName(file, folder, name, bytes, error) : Claim::Failed;
    }

    // A file system without hard links (FAT, many network and FUSE ones):
    // a rename that refuses to replace.
    if (!file->close()) {
        *error = file->error();
        return Claim::Failed;
    }
    if (::renameat2(folder, file->name().constData(), folder, name.constData(), RENAME_NOREPLACE) == 0) {
        file->release();
        return Claim::Claimed;
    }
    *error = errno;
    if (*error == EEXIST)
        return Claim::Taken;
    if (*error != EINVAL && *error != ENOSYS && *error != EOPNOTSUPP)
        return Claim::Failed;

    // Nor that: the name is claimed by making it, empty, and the complete file
    // then takes its place.
    const TerminationDeferred whole;
    const int claimed = ::openat(folder, name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (claimed < 0) {
        *error = errno;
        return *error == EEXIST ? Claim::Taken : Claim::Failed;
    }
    ::close(claimed);
    if (::renameat(folder, file->name().constData(), folder, name.constData()) == 0) {
        file->release();
        return Claim::Claimed;
    }
    *error = errno;
    ::unlinkat(folder, name.constData(), 0);
    return Claim::Failed;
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

bool writeReportFile(const QString &path, const QByteArray &bytes, QString *problem)
{
    const PathParts parts = splitPath(path);
    const OutputFolder folder(parts.folder);
    if (!folder.isOpen())
        return fail(problem, cannotWrite(path, folder.error()));
    struct stat earlier;
    const bool earlierFile =
        ::fstatat(folder.fd(), parts.name.constData(), &earlier, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(earlier.st_mode);
    const struct stat *const keptMode = earlierFile ? &earlier : nullptr;

    int error = 0;
    std::unique_ptr<TemporaryFile> file =
        writtenFile(folder.fd(), parts.name, bytes, Naming::UnnamedWherePossible, keptMode, &error);
    if (file && !file->hasName() && !file->giveHiddenName()) {
        // A rename needs a name; where an unnamed file cannot be given one, a named file serves.
        file = writtenFile(folder.fd(), parts.name, bytes, Naming::HiddenName, keptMode, &error);
    }
    if (file && !file->close()) {
        error = file->error();
        file.reset();
    }
    if (!file) {
        if (refusesNewFiles(error) && earlierFile)
            return writeInPlace(folder.fd(), parts.name, path, bytes, error, problem);
        return fail(problem, cannotWrite(path, error));
    }
    // The complete file takes the place of whatever stands at the name; a link there is replaced, not followed.
    if (::renameat(folder.fd(), file->name().constData(), folder.fd(), parts.name.constData()) != 0) {
        error = errno;
        if (refusesNewFiles(error) && earlierFile)
            return writeInPlace(folder.fd(), parts.name, path, bytes, error, problem);
        return fail(problem, cannotWrite(path, error));
    }
    file->release();
    return true;
}

bool savePictureFile(const QString &path, const QImage &picture, QString *problem)
{
    const QByteArray bytes = pngBytes(picture);
    if (bytes.isEmpty())
        return fail(problem, QStringLiteral("cannot write %1: the picture cannot be encoded as PNG").arg(path));
    return writeReportFile(path, bytes, problem);
}

QString writeNewFile(const std::function<QString(int)> &pathFor, const QByteArray &bytes, QString *problem)
{
    const QString first = pathFor(1);
    const PathParts parts = splitPath(first);
    const OutputFolder folder(parts.folder);
    if (!folder.isOpen()) {
        fail(problem, cannotWrite(first, folder.error()));
        return QString();
    }
    int error = 0;
    std::unique_ptr<TemporaryFile> file =
        writtenFile(folder.fd(), parts.name, bytes, Naming::UnnamedWherePossible, nullptr, &error);
    if (!file) {
        fail(problem, cannotWrite(first, error));
        return QString();
    }
    for (int n = 1;; ++n) {
        const QString path = pathFor(n);
        switch (claimName(file, folder.fd(), splitPath(path).name, bytes, &error)) {
        case Claim::Claimed:
            return path;
        case Claim::Taken:
            continue;
        case Claim::Failed:
            fail(problem, cannotWrite(path, error));
            return QString();
        }
    }
}

bool discardEarlierReport(const QString &path, QString *problem)
{
    const PathParts parts = splitPath(path);
    const OutputFolder folder(parts.folder);
    // Without its folder there is no report either.
    if (!folder.isOpen() && folder.error() == ENOENT)
        return true;
    const auto cannotDiscard = [&path](int error) {
        return QStringLiteral("cannot remove or empty the earlier report %1: %2").arg(path, qt_error_string(error));
    };
    if (!folder.isOpen())
        return fail(problem, cannotDiscard(folder.error()));
    struct stat earlier;
    if (::fstatat(folder.fd(), parts.name.constData(), &earlier, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true;
        return fail(problem, cannotDiscard(errno));
    }
    if (S_ISDIR(earlier.st_mode) || ::unlinkat(folder.fd(), parts.name.constData(), 0) == 0 || errno == ENOENT)
        return true;
    const int refusal = errno;

    // The folder lets nothing be removed: an earlier report that may be written is emptied instead.
    const FileInPlace file(folder.fd(), parts.name);
    if (file.hasOtherLinks())
        return fail(problem, cannotDiscard(refusal)
                        + QStringLiteral("; it has other links, which emptying it would change too"));
    if (!file.isOpen())
        return fail(problem, cannotDiscard(refusal));
    if (::ftruncate(file.fd(), 0) != 0)
        return fail(problem, cannotDiscard(errno));
    return true;
}
