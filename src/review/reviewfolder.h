#ifndef REVIEWFOLDER_H
#define REVIEWFOLDER_H

#include <QByteArray>
#include <QString>

// The folder that the review writes into, or why there is none to use.
struct ReviewFolder
{
    QString path;
    // Empty when the folder can be used; else what is wrong, for a person to read.
    QString problem;
};

// The review folder for the value of VEXDOCS_REVIEW_OUTPUT (its bytes; empty
// when unset) and the working folder, as Qt gives it (empty when it cannot be
// determined) and as the system's bytes. The value, else the working folder
// followed by "/vexdocs-review". A name whose bytes do not come back the same
// from decoding is refused: the files would land in a folder of another name.
ReviewFolder reviewFolderFor(const QByteArray &variable, const QString &workingFolder,
                             const QByteArray &workingFolderBytes);

// The review folder for this process's environment and working folder.
ReviewFolder reviewFolder();

// Makes the folder at the path, with any missing parents. False when there is
// no folder there afterwards, with the path and the system's reason in problem.
bool makeReviewFolder(const QString &path, QString *problem);

#endif // REVIEWFOLDER_H
