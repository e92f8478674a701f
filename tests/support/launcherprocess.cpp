/*
 * Builds the commands and environments with which the tests start the launcher, and turns a run
 * into an exit code and error lines. A caller's process is started either directly by
 * startLauncher or through startWrapped, which takes a whole command line. The tmpfs and read-only
 * variants wrap the launcher in a shell script that prepares the folder, runs the launcher, lists
 * what is left and passes its exit code on. privateMountPrefix probes the machine once, and both
 * the choice of read-only method and the tmpfs command rest on that answer.
 */
#include "launcherprocess.h"

#include "ceilings.h"
#include "childprocess.h"

#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

QString launcherPath()
{
    return QStringLiteral(CORVANE_LAUNCHER_PATH);
}

namespace {

#ifdef CORVANE_SANITIZE
// UndefinedBehaviorSanitizer writes its findings to standard error only: let the
// launcher's reach the test's own output.
constexpr QProcess::ProcessChannelMode LauncherChannels = QProcess::ForwardedErrorChannel;
#else
constexpr QProcess::ProcessChannelMode LauncherChannels = QProcess::SeparateChannels;
#endif

QProcessEnvironment baseEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child inherits the test's environment, so a desktop session's display has to be taken
    // out here; xcbEnvironment then puts back only the display it was given.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("VEXDOCS_REVIEW_OUTPUT"));
    return environment;
}

} // namespace

QProcessEnvironment offscreenEnvironment()
{
    QProcessEnvironment environment = baseEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

QProcessEnvironment xcbEnvironment(const QString &display)
{
    QProcessEnvironment environment = baseEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    return environment;
}

QProcessEnvironment platformEnvironment(const QString &platform, const QString &display)
{
    // Any name other than "xcb" selects offscreen, and the display is then ignored.
    return platform == QLatin1String("xcb") ? xcbEnvironment(display) : offscreenEnvironment();
}

void startLauncher(QProcess &process, const QStringList &arguments, const QProcessEnvironment &environment,
                   const QString &workingDirectory)
{
    startLauncher(process, arguments, environment, workingDirectory, LauncherChannels);
}

void startLauncher(QProcess &process, const QStringList &arguments, const QProcessEnvironment &environment,
                   const QString &workingDirectory, QProcess::ProcessChannelMode channels)
{
    process.setProgram(launcherPath());
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory);
    process.setProcessChannelMode(channels);
    process.start();
}

namespace {

// Mounts a tmpfs with the options ($1) on the folder ($2), fills it with a copy
// of the folder $4 unless that is empty, runs the rest of the arguments (the
// launcher, tied to the shell's life as the shell is to the test's) in it
// and lists what it left there before the mount goes away, copying it into the
// folder $3 as well unless that is empty.
const char *const TmpfsScript =
    "options=$1; folder=$2; copy=$3; from=$4; shift 4; "
    "mount -t tmpfs -o \"$options\" corvane-test \"$folder\" && cd \"$folder\" || exit 125; "
    "[ -z \"$from\" ] || cp -a \"$from/.\" . || exit 125; "
    "\"$@\"; code=$?; ls -A1; [ -z \"$copy\" ] || cp -a . \"$copy\"; exit $code";

// Runs the arguments ($2...) in the folder ($1) and lists it afterwards.
const char *const FolderScript =
    "cd \"$1\" || exit 125; shift; \"$@\"; code=$?; ls -A1; exit $code";

} // namespace

QStringList privateMountPrefix()
{
    // The static is filled on the first call and kept for the life of the test program, so the
    // probe's processes run only once.
    static const QStringList prefix = [] {
        // With private propagation, a mount made inside the namespace does not spread back to the
        // system's own mount table.
        const QStringList rootPrefix{"unshare", "--mount", "--propagation", "private"};
        const QStringList userPrefix{"unshare", "--map-root-user", "--mount", "--propagation", "private"};
        QTemporaryDir probe;
        for (const QStringList &candidate : {rootPrefix, userPrefix}) {
            // Without root, a mount namespace can only be had through a user namespace, so the
            // plain form is skipped; root tries both, the plain one first.
            if (getuid() != 0 && candidate == rootPrefix)
                continue;
            // The probe performs a real tmpfs mount with the script used later, since unshare may
            // succeed where mount is still refused. The two empty words stand for $3 and $4, so
            // nothing is copied, and "true" takes the launcher's place.
            ChildProcess process;
            process.start(candidate.first(), candidate.mid(1) + QStringList{"sh", "-c", TmpfsScript, "sh", "ro",
                                                                             probe.path(), "", "", "true"});
            // A probe that hangs, crashes or exits with 125 counts as not working, and the next
            // candidate is tried.
            if (process.waitForFinished(Ceiling::Step) && process.exitStatus() == QProcess::NormalExit
                && process.exitCode() == 0)
                return candidate;
        }
        return QStringList();
    }();
    return prefix;
}

void startWrapped(QProcess &process, const QStringList &command, const QProcessEnvironment &environment)
{
    startWrapped(process, command, environment, LauncherChannels);
}

void startWrapped(QProcess &process, const QStringList &command, const QProcessEnvironment &environment,
                  QProcess::ProcessChannelMode channels)
{
    // The command must not be empty, as its first word is the program. No working folder is set
    // here; the scripts change into theirs themselves.
    process.setProgram(command.first());
    process.setArguments(command.mid(1));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(channels);
    process.start();
}

bool privateMountsWork()
{
    return !privateMountPrefix().isEmpty();
}

ReadOnlyFolderMethod readOnlyFolderMethod()
{
    if (privateMountsWork())
        return ReadOnlyFolderMethod::PrivateMount;
    // Only root can switch to another user, so an ordinary user without working namespaces gets
    // None.
    if (getuid() == 0 && QFile::exists(QStringLiteral("/usr/bin/setpriv")))
        return ReadOnlyFolderMethod::UnprivilegedUser;
    return ReadOnlyFolderMethod::None;
}

void startLauncherInReadOnlyFolder(QProcess &process, ReadOnlyFolderMethod method, const QStringList &arguments,
                                   const QProcessEnvironment &environment, const QString &folder)
{
    switch (method) {
    case ReadOnlyFolderMethod::PrivateMount:
        startLauncherOnTmpfs(process, QStringLiteral("ro"), arguments, environment, folder);
        return;
    case ReadOnlyFolderMethod::UnprivilegedUser:
        // "nobody" may enter the folder and read it, but not write to it.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther);
        // The shell stays root and can list the folder afterwards, while only the launcher changes
        // user. Dropping root's groups makes the bits for others apply, not the empty group bits.
        // setpriv sets the death signal itself because the kernel clears such a setting when the
        // user changes.
        startWrapped(process,
                     QStringList{"sh", "-c", FolderScript, "sh", folder, "setpriv", "--reuid=nobody",
                                 "--regid=nogroup", "--clear-groups", "--pdeathsig", "KILL", launcherPath()}
                         + arguments,
                     environment);
        return;
    case ReadOnlyFolderMethod::None:
        break;
    }
    // With no method, a shell that exits at once with FolderNotPrepared still gives the caller a
    // process to wait for, and the same code as a failed preparation.
    startWrapped(process, QStringList{"sh", "-c", "exit 125"}, environment);
}

void startLauncherOnTmpfs(QProcess &process, const QString &mountOptions, const QStringList &arguments,
                          const QProcessEnvironment &environment, const QString &mountPoint, const QString &copyTo,
                          const QString &copyFrom)
{
    // Requires privateMountsWork(): with an empty prefix the script would run outside any
    // namespace of its own. The word after the script becomes $0, so the options, mount point,
    // copyTo and copyFrom arrive as $1 to $4; the script shifts them away and runs what remains.
    // Keep this order in step with TmpfsScript.
    startWrapped(process,
                 privateMountPrefix()
                     + QStringList{"sh", "-c", TmpfsScript, "sh", mountOptions, mountPoint, copyTo, copyFrom}
                     + parentDeathPrefix() + QStringList{launcherPath()}
                     + arguments,
                 environment);
}

QStringList listedEntries(QProcess &process)
{
    // Call it after the run has ended, since the listing is printed last. Whatever the launcher
    // itself printed to standard output would be counted as entries too.
    return QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList launcherLines(const QString &standardError)
{
    QStringList lines;
    for (const QString &line : standardError.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("corvane-launcher: ")))
            lines << line;
    }
    return lines;
}

QString RunOutcome::describe() const
{
    // The error text is filled in last, so that a percent sign followed by a digit in it is not
    // taken for a placeholder.
    return QStringLiteral("exit code %1; standard error:\n%2").arg(exitCode).arg(errors);
}

RunOutcome outcomeOf(ChildProcess &process)
{
    RunOutcome outcome;
    // Standard error is read after the wait, so a run that exceeds the ceiling still reports what
    // it wrote until then, with exitCode left at -1.
    const bool ended = process.finishesWithin(Ceiling::Run);
    outcome.errors = QString::fromLocal8Bit(process.readAllStandardError());
    outcome.lines = launcherLines(outcome.errors);
    if (ended)
        outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    return outcome;
}
