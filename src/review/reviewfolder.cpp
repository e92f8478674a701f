#include "review/reviewfolder.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <unistd.h>

namespace {

bool survivesDecoding(const QString &decoded, const QByteArray &bytes)
{
    return QFile::encodeName(decoded) == bytes;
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
        const QString path = QString::fromLocal8Bit(variable);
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
