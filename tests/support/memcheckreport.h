#ifndef MEMCHECKREPORT_H
#define MEMCHECKREPORT_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One frame of a stack in valgrind's XML output.
struct MemcheckFrame
{
    QString function; // empty when the library has no symbol for it
    QString object;   // the executable or library the code lies in
    QString file;     // full path of the source file, when there is debug information
    int line = 0;
};

// One error or leak record of memcheck's XML output.
struct MemcheckError
{
    QString kind; // "Leak_DefinitelyLost", "InvalidRead", ...
    QString what;
    qint64 leakedBytes = 0;
    // The stack of the error, then any stack that its notes refer to (where a
    // block was allocated or freed).
    QList<QList<MemcheckFrame>> stacks;
};

// The errors that one run under memcheck reported, after its suppressions.
struct MemcheckReport
{
    QList<MemcheckError> errors;
    QStringList usedSuppressions; // "name ×count"
    QString parseError;           // empty when the file was read to its end

    qint64 leakedBytes(const QString &kind) const;
};

MemcheckReport parseMemcheckXml(const QByteArray &xml);

// Definite leaks and invalid reads, writes and frees: the errors that fail a
// run when they touch the program's own code. Indirect leaks hang off a
// definite one, and possible leaks are pointers into the middle of a block,
// which Qt's and the system libraries' own structures produce.
bool isFailingKind(const QString &kind);

// Whether a frame of any of the error's stacks lies in a source file under the folder.
bool touchesSources(const MemcheckError &error, const QString &sourceFolder);

// One line: the kind, the size of a leak, the innermost frame and the first
// frame in the folder's sources, if any.
QString describeError(const MemcheckError &error, const QString &sourceFolder);

#endif // MEMCHECKREPORT_H
