#ifndef LAUNCHERPROCESS_H
#define LAUNCHERPROCESS_H

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The launcher program as built alongside the tests.
QString launcherPath();

// The environment to start the launcher in: Qt's offscreen platform, or the xcb
// platform on the given X display.
QProcessEnvironment offscreenEnvironment();
QProcessEnvironment xcbEnvironment(const QString &display);
// One of the two by the platform's name, "offscreen" or "xcb".
QProcessEnvironment platformEnvironment(const QString &platform, const QString &display);

// Starts the launcher with the arguments in the folder; the caller owns the
// process and waits for it. Its standard error is the test's own in the
// sanitizer build, where the sanitizers report there, unless the channels are
// given.
void startLauncher(QProcess &process, const QStringList &arguments, const QProcessEnvironment &environment,
                   const QString &workingDirectory);
void startLauncher(QProcess &process, const QStringList &arguments, const QProcessEnvironment &environment,
                   const QString &workingDirectory, QProcess::ProcessChannelMode channels);

// Starts the command (a wrapper that runs the launcher, or the launcher itself)
// with the channels that a launcher's run gets, unless they are given; the
// caller owns the process.
void startWrapped(QProcess &process, const QStringList &command, const QProcessEnvironment &environment);
void startWrapped(QProcess &process, const QStringList &command, const QProcessEnvironment &environment,
                  QProcess::ProcessChannelMode channels);

// Ways to give the launcher a working folder that it cannot write to. Root is
// not stopped by permission bits, so the folder becomes a read-only tmpfs in a
// mount namespace of the launcher's own (as root, or as a user through a user
// namespace), or else, for root, the launcher runs as the user "nobody".
enum class ReadOnlyFolderMethod {
    None,
    PrivateMount,
    UnprivilegedUser,
};

// The first way that works on this machine, found once.
ReadOnlyFolderMethod readOnlyFolderMethod();

// Whether the launcher can be given a tmpfs of its own (see startLauncherOnTmpfs).
bool privateMountsWork();

// The unshare command that runs the rest of its arguments in a mount namespace
// of their own (as root, or as a user through a user namespace), where what
// they mount vanishes with them; empty when none works here.
QStringList privateMountPrefix();

// Exit code of the wrapper when the folder could not be prepared.
constexpr int FolderNotPrepared = 125;

// Starts the launcher in the folder, made read-only for it in the way given.
// The exit code is the launcher's; once it has ended, the folder's entries as
// the launcher saw them are on standard output, one a line.
void startLauncherInReadOnlyFolder(QProcess &process, ReadOnlyFolderMethod method, const QStringList &arguments,
                                   const QProcessEnvironment &environment, const QString &folder);

// Starts the launcher with a fresh tmpfs, mounted with the options (such as
// "size=4k"), as its working folder; the mount lives only as long as the
// launcher. Exit code and standard output as above. Unless copyFrom is empty,
// that folder's contents are copied onto the tmpfs before the launcher starts
// (the wrapper ends with FolderNotPrepared when they do not fit). Unless copyTo
// is empty, what the launcher left on the tmpfs is copied into that folder
// before the mount goes away.
void startLauncherOnTmpfs(QProcess &process, const QString &mountOptions, const QStringList &arguments,
                          const QProcessEnvironment &environment, const QString &mountPoint,
                          const QString &copyTo = QString(), const QString &copyFrom = QString());

// The entries that such a run left in its folder.
QStringList listedEntries(QProcess &process);

// The lines that the launcher itself wrote to standard error, each beginning
// with its name ("corvane-launcher: "), among those of Qt and the libraries.
QStringList launcherLines(const QString &standardError);

class ChildProcess;

// How a run of the launcher, or of a wrapper around it, ended.
struct RunOutcome
{
    int exitCode = -1; // -1: did not end within its ceiling; -2: ended by a signal
    QString errors;
    QStringList lines; // the launcher's own lines on standard error

    QString describe() const;
};

// Waits for the run, up to the ceiling for a scripted run, and tells how it
// ended. Its standard error must be a channel of its own (see
// QProcess::SeparateChannels) for the lines to be read, in the sanitizer build too.
RunOutcome outcomeOf(ChildProcess &process);

#endif // LAUNCHERPROCESS_H
