#ifndef FILETRACE_H
#define FILETRACE_H

#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Whether strace can follow a process on this machine (it needs ptrace, which
// a container may forbid).
bool straceWorks();

// Starts the launcher as startLauncher does, under strace, which records every
// call that names a path, one file per process and thread, each named with the
// prefix followed by a dot and the thread's id. The exit code is the launcher's.
void startTracedLauncher(QProcess &process, const QString &tracePrefix, const QStringList &arguments,
                         const QProcessEnvironment &environment, const QString &workingDirectory);

// The command that runs the given one under strace as startTracedLauncher does,
// and the environment to run it in.
QStringList tracedCommand(const QString &tracePrefix, const QStringList &command);
QProcessEnvironment tracedEnvironment(const QProcessEnvironment &environment);

// The words that run a command (the launcher) under strace, which makes the
// system answer it as each fault says ("renameat:error=ENOSPC:when=1", in
// strace's inject= syntax), and only in calls that concern one of the paths,
// where paths are given (a name as the launcher passes it, or a file's full
// path for calls on a descriptor). The command dies with strace.
QStringList faultInjectingPrefix(const QStringList &faults, const QStringList &paths = {});

// The words that run a command (the launcher) under strace, which stops it with
// SIGSTOP at its first such call, answered as injected says besides ("call" is
// "flock", injected "error=EINTR:" or empty), counting only calls that concern
// one of the paths where paths are given, and writes down in the trace file
// which thread it stopped. The command dies with strace.
QStringList stoppingPrefix(const QString &trace, const QString &call, const QString &injected,
                           const QStringList &paths = {});

// The thread that strace stopped, as its trace file tells; 0 while none is.
qint64 stoppedThread(const QString &trace);

// The environment in which the launcher's folder sync fails with EIO right
// after a rename or link has given a file the name (a library of the tests,
// preloaded, makes it so); every other call is answered as usual.
QProcessEnvironment syncFaultEnvironment(const QProcessEnvironment &environment, const QString &name);

// A call by which the traced launcher created, wrote, renamed, removed or
// otherwise changed a path, or handed it to the disk (fsync), whether or not
// it succeeded.
struct PathChange
{
    QString call; // "openat", "mkdir", "rename", ...
    QString path; // absolute and clean; "?" followed by the raw path when it cannot be resolved
    bool succeeded = false;
};

// Every such call in the trace. Paths relative to the working folder are
// resolved from the folder the launcher started in, and paths relative to a
// descriptor from the path that the same thread opened it by; a change of
// working folder is itself listed (as "chdir" or "fchdir"), since the paths
// after it would be resolved wrongly.
QList<PathChange> pathChanges(const QString &tracePrefix, const QString &startFolder);

// Whether the path is the folder or lies below it.
bool isInside(const QString &path, const QString &folder);

// Whether the path is one that Qt and the libraries below it change on their
// own, outside the folders the launcher is told to write to, in a process with
// the environment.
bool changedByLibraries(const QString &path, const QProcessEnvironment &environment);

#endif // FILETRACE_H
