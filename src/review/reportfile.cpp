#include "review/reportfile.h"

#include "review/inplacefile.h"
#include "review/outputfolder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <cerrno>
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

// Why an earlier file could not be written in place while another process kept it locked.
QString inUse()
{
    return QStringLiteral("it is in use: another process has kept it locked for %1 seconds")
        .arg(FileInPlace::LockWaitSeconds);
}

// The folder as a person knows it: the working folder by its path.
QString shownFolder(const QByteArray &folder)
{
    if (folder != ".")
        return QFile::decodeName(folder);
    const QString working = QDir::currentPath();
    return working.isEmpty() ? QStringLiteral("the working folder") : working;
}

// Which step of writing an output file failed, and the system's reason.
struct Failure
{
    enum class Step {
        // The temporary file could not be made in the folder.
        MakingFile,
        // Its bytes could not be written, handed to the disk or closed.
        WritingFile,
        // It could not take its final name.
        Naming,
    };
    Step step = Step::WritingFile;
    int error = 0;
    // The hidden name of a temporary file that could not be removed, and why.
    QByteArray leftBehind;
    int leftBehindError = 0;

    void set(Step failedStep, int reason)
    {
        step = failedStep;
        error = reason;
    }
};

// The line, naming as well a temporary file that stays beside the path: none
// is ever left behind without a word.
QString withLeftBehind(QString line, const QString &path, const Failure &failure)
{
    if (!failure.leftBehind.isEmpty()) {
        const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
        line += QStringLiteral("; its temporary file %1 stays: %2")
                    .arg(folder + QFile::decodeName(failure.leftBehind), qt_error_string(failure.leftBehindError));
    }
    return line;
}

// Closes and removes the temporary file, remembering a hidden name that stays
// (for the line, not for another try).
void drop(std::unique_ptr<TemporaryFile> &file, Failure *failure)
{
    if (file && !file->discard()) {
        failure->leftBehind = file->name();
        failure->leftBehindError = file->error();
        file->release();
    }
    file.reset();
}

// Hands the rewritten file's size to the disk with the folder's entries: a
// file reported as saved is still there after a power cut.
bool synced(const OutputFolder &folder, const QString &path, QString *problem)
{
    return folder.sync() || fail(problem, cannotWrite(path, errno));
}

// Empties the regular file at the name under its lock, for a folder that
// refused (with the refusal) to let it be removed. Why it could not be; empty
// when it was.
QString emptiedInPlace(int folder, const QByteArray &name, int refusal)
{
    FileInPlace file(folder, name);
    if (file.hasOtherLinks())
        return qt_error_string(refusal) + QStringLiteral("; it has other links, which emptying it would change too");
    if (!file.isOpen())
        return qt_error_string(file.error() != 0 ? file.error() : refusal);
    if (!file.lock())
        return inUse();
    if (!file.empty())
        return qt_error_string(errno);
    return QString();
}

// What a file of the kind means to whoever finds it under its name.
enum class Kind {
    // A picture: once it has its name, it keeps it.
    Picture,
    // A report, or a picture whose name alone tells that it was saved: it
    // vouches for the run.
    Voucher,
};

// Takes the name from the file that has just been given it, as the disk did
// not take the folder's new entry: what the line adds to say so, empty when
// the name is gone. Where the folder lets nothing be removed, the file is
// emptied, so that it claims nothing.
QString takenBack(int folder, const QByteArray &name)
{
    if (::unlinkat(folder, name.constData(), 0) == 0 || errno == ENOENT)
        return QString();
    const int refusal = errno;
    const QString reason = emptiedInPlace(folder, name, refusal);
    if (reason.isEmpty())
        return QStringLiteral("; it is left empty, as it cannot be removed: %1").arg(qt_error_string(refusal));
    return QStringLiteral("; it stays, as it can be neither removed nor emptied: %1").arg(reason);
}

// Hands the name that the file has just been given to the disk with the
// folder's entries, so that a file reported as saved is still there after a
// power cut and an earlier one does not come back. Where the disk refuses, a
// file that vouches for the run does not stay under its name.
bool namedAndSynced(const OutputFolder &folder, const QByteArray &name, const QString &path, Kind kind,
                    QString *problem)
{
    if (folder.sync())
        return true;
    const QString line = cannotWrite(path, errno);
    return fail(problem, kind == Kind::Voucher ? line + takenBack(folder.fd(), name) : line);
}

// Whether the folder itself refuses what failed with the error: a new file in
// it, or the replacement of the earlier file. FUSE drivers and network file
// systems give the same errors for faults of their own (a full FAT volume
// through fusefat refuses a write as not permitted), so the folder is asked.
bool folderRefuses(int folder, int error, const struct stat &earlier)
{
    if (error != EACCES && error != EPERM && error != EROFS)
        return false;
    if (::faccessat(folder, ".", W_OK, AT_EACCESS) != 0)
        return errno == EACCES || errno == EPERM || errno == EROFS;
    // A sticky folder lets only its owner and a file's owner replace the file.
    struct stat folderStatus;
    return ::fstat(folder, &folderStatus) == 0 && (folderStatus.st_mode & S_ISVTX) != 0
        && earlier.st_uid != ::geteuid() && folderStatus.st_uid != ::geteuid();
}

// A temporary file in the folder holding the bytes, complete on the disk, or
// null with what failed. Given an earlier file, it takes that file's
// permission bits where the file system allows.
std::unique_ptr<TemporaryFile> writtenFile(int folder, const QByteArray &finalName, const QByteArray &bytes,
                                           Naming naming, const struct stat *earlier, Failure *failure)
{
    auto file = std::make_unique<TemporaryFile>(folder, finalName, naming);
    if (!file->isOpen()) {
        failure->set(Failure::Step::MakingFile, file->error());
        return nullptr;
    }
    if (earlier) {
        // Only a courtesy: a file system without modes (FAT) refuses it, and
        // the set-user and set-group bits never carry over to a new owner.
        ::fchmod(file->fd(), earlier->st_mode & 0777);
    }
    if (!file->write(bytes)) {
        failure->set(Failure::Step::WritingFile, file->error());
        drop(file, failure);
    }
    return file;
}

// A closed temporary file under a hidden name in the folder, holding the bytes
// on the disk, ready to be renamed over the final name; null with what failed.
std::unique_ptr<TemporaryFile> replacementFile(int folder, const QByteArray &finalName, const QByteArray &bytes,
                                               const struct stat *earlier, Failure *failure)
{
    std::unique_ptr<TemporaryFile> file =
        writtenFile(folder, finalName, bytes, Naming::UnnamedWherePossible, earlier, failure);
    // A rename needs a name; where an unnamed file cannot be given one, a named file serves.
    if (file && !file->hasName() && !file->giveHiddenName())
        file = writtenFile(folder, finalName, bytes, Naming::HiddenName, earlier, failure);
    if (file && !file->close()) {
        failure->set(Failure::Step::WritingFile, file->error());
        drop(file, failure);
    }
    return file;
}

// Only for a folder that refuses a new file or the replacement of this one
// (the refusal): the earlier file is written again in place, by one writer at
// a time. Where the whole new content would not find room, it is left as it was.
bool writeInPlace(const OutputFolder &folder, const QByteArray &name, const QString &path, const QByteArray &bytes,
                  int refusal, QString *problem)
{
    FileInPlace file(folder.fd(), name);
    if (file.hasOtherLinks())
        return fail(problem, cannotWrite(path, refusal)
                        + QStringLiteral("; it has other links, which writing it in place would change too"));
    // What kept the file from being opened is the reason now: a lease on it,
    // a link swapped in, an immutable file.
    if (!file.isOpen())
        return fail(problem, cannotWrite(path, file.error() != 0 ? file.error() : refusal));
    if (!file.lock())
        return fail(problem, QStringLiteral("cannot write %1: %2").arg(path, inUse()));
    if (!file.rewrite(bytes))
        return fail(problem, cannotWrite(path, errno));
    return synced(folder, path, problem);
}

enum class Claim {
    Claimed,
    Taken,
    Failed,
};

// Gives the complete file the name unless some entry already holds it. With
// Naming::UnnamedOnly no hidden name is made on the way.
Claim claimName(std::unique_ptr<TemporaryFile> &file, int folder, const QByteArray &name, const QByteArray &bytes,
                Naming naming, Failure *failure)
{
    // A link gives the complete file its name at once and never replaces anything.
    if (file->linkAs(name)) {
        if (file->close())
            return Claim::Claimed;
        failure->set(Failure::Step::WritingFile, file->error());
        ::unlinkat(folder, name.constData(), 0);
        return Claim::Failed;
    }
    failure->set(Failure::Step::Naming, file->error());
    if (failure->error == EEXIST)
        return Claim::Taken;
    if (!file->hasName()) {
        if (naming == Naming::UnnamedOnly)
            return Claim::Failed;
        // No link to an unnamed file here: one with a hidden name may still be
        // linked or renamed.
        file = writtenFile(folder, name, bytes, Naming::HiddenName, nullptr, failure);
        return file ? claimName(file, folder, name, bytes, naming, failure) : Claim::Failed;
    }

    // A file system without hard links (FAT, many network and FUSE ones):
    // a rename that refuses to replace.
    if (!file->close()) {
        failure->set(Failure::Step::WritingFile, file->error());
        return Claim::Failed;
    }
    if (::renameat2(folder, file->name().constData(), folder, name.constData(), RENAME_NOREPLACE) == 0) {
        file->release();
        return Claim::Claimed;
    }
    failure->error = errno;
    if (failure->error == EEXIST)
        return Claim::Taken;
    if (failure->error != EINVAL && failure->error != ENOSYS && failure->error != EOPNOTSUPP)
        return Claim::Failed;

    // Nor that: the name is claimed by making it, empty, and the complete file
    // then takes its place.
    const TerminationDeferred whole;
    const int claimed = ::openat(folder, name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (claimed < 0) {
        failure->error = errno;
        return failure->error == EEXIST ? Claim::Taken : Claim::Failed;
    }
    ::close(claimed);
    if (::renameat(folder, file->name().constData(), folder, name.constData()) == 0) {
        file->release();
        return Claim::Claimed;
    }
    failure->error = errno;
    ::unlinkat(folder, name.constData(), 0);
    return Claim::Failed;
}

} // namespace

QByteArray pngBytes(const QImage &picture)
{
    // Qt's PNG writer takes zlib's level from the quality, (100 - quality) * 9 / 91:
    // 80 is level 1, zlib's fastest. A frame of the window is encoded in about
    // a quarter of the time that the default level (6) takes, for a fifth more
    // bytes, so that a frame taken every 120 ms is written long before the next.
    constexpr int FastestCompression = 80;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG", FastestCompression))
        return QByteArray();
    return bytes;
}

namespace {

// Writes the bytes to the name in the folder as writeReportFile describes it.
bool writeOutput(const OutputFolder &folder, const QByteArray &name, const QString &path, const QByteArray &bytes,
                 Kind kind, QString *problem, bool *copyStays = nullptr)
{
    if (!folder.isOpen())
        return fail(problem, cannotWrite(path, folder.error()));
    struct stat earlier;
    const auto regularFileAtName = [&] {
        return ::fstatat(folder.fd(), name.constData(), &earlier, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(earlier.st_mode);
    };
    const bool earlierFile = regularFileAtName();

    Failure failure;
    std::unique_ptr<TemporaryFile> file;
    if (folder.isAppendOnly()) {
        // Names may be added to the folder but none removed or replaced: an
        // earlier file can only be written in place, and a new one takes its
        // name by a link, from a file that never had a name it could not shed.
        if (earlierFile)
            return writeInPlace(folder, name, path, bytes, EPERM, problem);
        file = writtenFile(folder.fd(), name, bytes, Naming::UnnamedOnly, nullptr, &failure);
        if (file) {
            switch (claimName(file, folder.fd(), name, bytes, Naming::UnnamedOnly, &failure)) {
            case Claim::Claimed:
                return namedAndSynced(folder, name, path, kind, problem);
            case Claim::Taken:
                // Another run gave a file the name meanwhile: a regular file
                // there goes the way of an earlier one, once the unnamed copy
                // has given its room back.
                drop(file, &failure);
                if (regularFileAtName())
                    return writeInPlace(folder, name, path, bytes, EPERM, problem);
                // Whatever else stands at the name cannot be replaced there.
                failure.error = EPERM;
                break;
            case Claim::Failed:
                break;
            }
        }
        return fail(problem, cannotWrite(path, failure.error));
    }

    file = replacementFile(folder.fd(), name, bytes, earlierFile ? &earlier : nullptr, &failure);
    if (file) {
        // The complete file takes the place of whatever stands at the name; a link there is replaced, not followed.
        if (::renameat(folder.fd(), file->name().constData(), folder.fd(), name.constData()) == 0) {
            file->release();
            return namedAndSynced(folder, name, path, kind, problem);
        }
        failure.set(Failure::Step::Naming, errno);
    }
    // The copy's room goes back to the disk before the earlier file needs it.
    drop(file, &failure);
    // A file that could not be written fails the run whatever the folder
    // allows: only a folder that refuses the new name has its earlier file
    // rewritten in place.
    if (failure.leftBehind.isEmpty() && failure.step != Failure::Step::WritingFile && earlierFile
        && folderRefuses(folder.fd(), failure.error, earlier))
        return writeInPlace(folder, name, path, bytes, failure.error, problem);
    if (copyStays)
        *copyStays = !failure.leftBehind.isEmpty();
    return fail(problem, withLeftBehind(cannotWrite(path, failure.error), path, failure));
}

bool savePng(const OutputFolder &folder, const QByteArray &name, const QString &path, const QByteArray &png,
             QString *problem, bool *copyStays)
{
    if (png.isEmpty())
        return fail(problem, QStringLiteral("cannot write %1: the picture cannot be encoded as PNG").arg(path));
    return writeOutput(folder, name, path, png, Kind::Picture, problem, copyStays);
}

} // namespace

bool writeReportFile(const QString &path, const QByteArray &bytes, QString *problem)
{
    const PathParts parts = splitPath(path);
    return writeOutput(OutputFolder(parts.folder), parts.name, path, bytes, Kind::Voucher, problem);
}

bool writeReportFile(const OutputFolder &folder, const QString &name, const QString &path, const QByteArray &bytes,
                     QString *problem)
{
    return writeOutput(folder, QFile::encodeName(name), path, bytes, Kind::Voucher, problem);
}

bool savePictureFile(const QString &path, const QImage &picture, QString *problem, bool *copyStays)
{
    const PathParts parts = splitPath(path);
    return savePng(OutputFolder(parts.folder), parts.name, path, pngBytes(picture), problem, copyStays);
}

bool savePngFile(const OutputFolder &folder, const QString &name, const QString &path, const QByteArray &png,
                 QString *problem)
{
    return savePng(folder, QFile::encodeName(name), path, png, problem, nullptr);
}

QString writeNewFile(const std::function<QString(int)> &pathFor, const QByteArray &bytes, const QString &what,
                     QString *problem)
{
    const QString firstPath = pathFor(1);
    const PathParts parts = splitPath(firstPath);
    Failure failure;
    // Where the folder takes no file at all, no name is to blame.
    const auto cannotSave = [&](int error) {
        fail(problem, withLeftBehind(QStringLiteral("cannot save %1 in %2: %3")
                                         .arg(what, shownFolder(parts.folder), qt_error_string(error)),
                                     firstPath, failure));
        return QString();
    };
    const OutputFolder folder(parts.folder);
    if (!folder.isOpen())
        return cannotSave(folder.error());
    // A folder from which no name can be removed gets no hidden one.
    const Naming naming = folder.isAppendOnly() ? Naming::UnnamedOnly : Naming::UnnamedWherePossible;
    std::unique_ptr<TemporaryFile> file = writtenFile(folder.fd(), parts.name, bytes, naming, nullptr, &failure);
    if (!file)
        return cannotSave(failure.error);
    for (int n = 1;; ++n) {
        const QString path = pathFor(n);
        switch (claimName(file, folder.fd(), splitPath(path).name, bytes, naming, &failure)) {
        case Claim::Claimed: {
            drop(file, &failure);
            QString line;
            if (!namedAndSynced(folder, splitPath(path).name, path, Kind::Voucher, &line))
                fail(problem, withLeftBehind(line, path, failure));
            else if (!failure.leftBehind.isEmpty())
                fail(problem, withLeftBehind(QStringLiteral("%1 is saved").arg(path), path, failure));
            else
                return path;
            return QString();
        }
        case Claim::Taken:
            continue;
        case Claim::Failed:
            drop(file, &failure);
            if (failure.step != Failure::Step::Naming)
                return cannotSave(failure.error);
            fail(problem, withLeftBehind(cannotWrite(path, failure.error), path, failure));
            return QString();
        }
    }
}

namespace {

bool discardReport(const OutputFolder &folder, const QByteArray &name, const QString &path, QString *problem)
{
    const auto cannotDiscard = [&path](const QString &reason) {
        return QStringLiteral("cannot remove or empty the earlier report %1: %2").arg(path, reason);
    };
    if (!folder.isOpen())
        return fail(problem, cannotDiscard(qt_error_string(folder.error())));
    struct stat earlier;
    if (::fstatat(folder.fd(), name.constData(), &earlier, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true;
        return fail(problem, cannotDiscard(qt_error_string(errno)));
    }
    if (S_ISDIR(earlier.st_mode) || ::unlinkat(folder.fd(), name.constData(), 0) == 0 || errno == ENOENT)
        return true;
    const int refusal = errno;
    // A link is never written through.
    if (!S_ISREG(earlier.st_mode))
        return fail(problem, cannotDiscard(qt_error_string(refusal)));

    // The folder lets nothing be removed: an earlier report that may be written is emptied instead.
    const QString reason = emptiedInPlace(folder.fd(), name, refusal);
    return reason.isEmpty() || fail(problem, cannotDiscard(reason));
}

} // namespace

bool discardEarlierReport(const QString &path, QString *problem)
{
    const PathParts parts = splitPath(path);
    const OutputFolder folder(parts.folder);
    // Without its folder there is no report either.
    if (!folder.isOpen() && folder.error() == ENOENT)
        return true;
    return discardReport(folder, parts.name, path, problem);
}

bool discardEarlierReport(const OutputFolder &folder, const QString &name, const QString &path, QString *problem)
{
    return discardReport(folder, QFile::encodeName(name), path, problem);
}
