#ifndef PROCESSTREE_H
#define PROCESSTREE_H

#include <QList>
#include <QString>
#include <QStringList>

// A process as /proc shows it.
struct ProcessInfo
{
    qint64 pid = 0;
    qint64 parentId = 0;
    char state = '?';       // R running, S sleeping, D in the disk, Z ended and not yet reaped, ...
    double cpuSeconds = 0;  // user and system time used so far
    QString program;        // what /proc/<pid>/exe points to
    QString waitChannel;    // the kernel function a sleeping process waits in
    QStringList arguments;  // its command line
};

// The process and every process below it, parents before their children.
// Empty when the process is gone.
QList<ProcessInfo> processTree(qint64 root);

// The processes as text, one a line, for a test's output: a run that uses no
// processor time and sleeps in the same place hangs; one whose time grows is
// only slow.
QString describeProcesses(const QList<ProcessInfo> &processes);

// The tree below the process, described so.
QString describeProcessTree(qint64 root);

#endif // PROCESSTREE_H
