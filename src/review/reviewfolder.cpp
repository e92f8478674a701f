#include "review/reviewfolder.h"

#include <QDir>
#include <QFile>
#include <QTextCodec>

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool survivesDecoding(const QString &decoded, const QByteArray &bytes)
{
    return QFile::encodeName(decoded) == bytes;
}

// The name as the system's encoding gives it, every character kept: a
// byte-order mark at its start is a character of the name, not a mark.
QString decodeName(const QByteArray &bytes)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return QTextCodec::codecForLocale()->toUnicode(bytes.constData(), bytes.size(), &state);
}

// Makes the folder and any missing parents; errno tells why not.
bool makeFolderPath(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0777) == 0)
        return true;
    if (errno == EEXIST) {
        struct stat status;
        if (::stat(path.constData(), &status) != 0)
            return false;
        errno = ENOTDIR;
        return S_ISDIR(status.st_mode);
    }
    if (errno != ENOENT)
        return false;
    QByteArray trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith('/'))
        trimmed.chop(1);
    const int slash = trimmed.lastIndexOf('/');
    // A relative name's first folder is made in the working folder, which is gone.
    if (slash < 0)
        return false;
    return (slash == 0 || makeFolderPath(trimmed.left(slash)))
        && (::mkdir(path.constData(), 0777) == 0 || errno == EEXIST);
}

ReviewFolder refused(const QString &problem)
{
    return ReviewFolder{QString(), problem};
}

QByteArray workingFolderBytes()
{
    char path[PATH_MAX + 1];
    return ::getcwd(path, sizeof path) ? QByteArray(path) : QByteArray();
}

} // namespace

ReviewFolder reviewFolderFor(const QByteArray &variable, const QString &workingFolder,
                             const QByteArray &workingFolderBytes)
{
    // Set but empty counts as unset: taken as it stands, it would put every
    // file at the root of the file system.
    if (!variable.isEmpty()) {
        const QString path = decodeName(variable);
        if (!survivesDecoding(path, variable))
            return refused(
                QStringLiteral("VEXDOCS_REVIEW_OUTPUT holds a name that is not valid in the system's encoding"));
        return ReviewFolder{path, QString()};
    }
    // Without a working folder the default would be a folder at the root.
    if (workingFolder.isEmpty())
        return refused(QStringLiteral("the working folder cannot be determined"));
    if (!survivesDecoding(workingFolder, workingFolderBytes))
        return refused(QStringLiteral("the working folder's name is not valid in the system's encoding"));
    return ReviewFolder{workingFolder + QStringLiteral("/vexdocs-review"), QString()};
}

ReviewFolder reviewFolder()
{
    return reviewFolderFor(qgetenv("VEXDOCS_REVIEW_OUTPUT"), QDir::currentPath(), workingFolderBytes());
}

bool makeReviewFolder(const QString &path, QString *problem)
{
    if (makeFolderPath(QFile::encodeName(path)))
        return true;
    *problem = QStringLiteral("%1: %2").arg(path, qt_error_string(errno));
    return false;
}
