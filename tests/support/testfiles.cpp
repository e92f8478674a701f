/*
 * Small helpers with which tests list, read, write and name files and handle permission bits; they
 * report failure through an empty, zero or false result. Two classes change state that outlives a
 * call, the process's working folder and a folder's append-only attribute, and undo the change in
 * their destructors.
 */
#include "testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets or clears the folder's append-only attribute; the system's reason when it could not be.
QString changeAppendOnly(const QByteArray &path, bool appendOnly)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    // The flags are read first, so that only the append-only bit changes and the others are
    // written back as they were.
    bool changed = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (changed) {
        flags = appendOnly ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
        changed = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    // Kept before close, which may overwrite errno.
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (changed)
        return QString();
    return QStringLiteral("chattr %1a %2: %3")
        .arg(QLatin1Char(appendOnly ? '+' : '-'))
        .arg(QFile::decodeName(path), qt_error_string(error));
}

} // namespace

QStringList filesIn(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

QStringList filesBelow(const QString &path)
{
    QStringList found;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(path).relativeFilePath(it.next());
    // The iterator promises no order; sorting makes two listings comparable.
    found.sort();
    return found;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

uint permissionsOf(const QString &path)
{
    struct stat status;
    // The mask drops the file type: a regular file's 0100644 gives 0644.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

bool setPermissions(const QString &path, uint mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

QStringList jsonStrings(const QJsonValue &array)
{
    QStringList strings;
    const QJsonArray items = array.toArray();
    for (const QJsonValue &item : items)
        strings << item.toString();
    return strings;
}

QStringList frameFileNames(int count)
{
    QStringList names;
    // Numbers are padded to three digits: 7 gives "frame-007.png".
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("frame-%1.png").arg(i, 3, 10, QLatin1Char('0'));
    return names;
}

QStringList reviewFileNames()
{
    // Frames 000 to 023, then names appended in alphabetical order, so the list needs no sorting
    // to match filesIn.
    return frameFileNames(24) << QStringLiteral("runtime.json") << QStringLiteral("snapshot.png")
                              << QStringLiteral("window-icon.png");
}

WorkingFolder::WorkingFolder()
    : m_previous(QDir::currentPath())
{
    m_entered = m_folder.isValid() && QDir::setCurrent(m_folder.path());
}

WorkingFolder::~WorkingFolder()
{
    // This body runs before m_folder is destroyed, so the process has left the folder by the time
    // QTemporaryDir removes it.
    QDir::setCurrent(m_previous);
}

QStringList verifyFileNames()
{
    return {"verification.json", "verify-frame-a.png", "verify-frame-b.png"};
}

QString snapshotName(int n)
{
    return QStringLiteral("CORVANE_ILVARTH_demo_ver_%1.png").arg(n);
}

// The attribute is set while the members are initialised, so m_path has to stay declared before
// m_problem, which is computed from it.
AppendOnlyFolder::AppendOnlyFolder(const QString &path)
    : m_path(QFile::encodeName(path))
    , m_problem(changeAppendOnly(m_path, true))
{
}

AppendOnlyFolder::~AppendOnlyFolder()
{
    // An empty problem means that the attribute was set here, so only then is it cleared.
    if (m_problem.isEmpty())
        changeAppendOnly(m_path, false);
}
