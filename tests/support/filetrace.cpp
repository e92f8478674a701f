#include "filetrace.h"

#include "ceilings.h"
#include "childprocess.h"
#include "launcherprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

bool straceWorks()
{
    static const bool works = [] {
        if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
            return false;
        ChildProcess probe;
        probe.start(QStringLiteral("strace"), {"-f", "-qq", "-o", "/dev/null", "true"});
        return probe.waitForFinished(Ceiling::Step) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }();
    return works;
}

QStringList tracedCommand(const QString &tracePrefix, const QStringList &command)
{
    // One file per thread keeps every call on one line; -xx writes every string
    // in hex, so that no byte of a path is lost to quoting. The traced program
    // is strace's child, and dies with strace as strace dies with the test.
    return QStringList{"strace", "-f", "-ff", "-qq", "-xx", "-s", "4096", "-e", "trace=%file,fchdir,fsync", "-e",
                       "signal=none", "-o", tracePrefix}
        + parentDeathPrefix() + command;
}

QStringList faultInjectingPrefix(const QStringList &faults, const QStringList &paths)
{
    QStringList prefix{"strace", "-f", "-qq", "-o", "/dev/null"};
    for (const QString &path : paths)
        prefix << "-P" << path;
    QStringList calls;
    for (const QString &fault : faults) {
        calls << fault.section(QLatin1Char(':'), 0, 0);
        prefix << "-e" << QStringLiteral("inject=") + fault;
    }
    return prefix + QStringList{"-e", QStringLiteral("trace=") + calls.join(QLatin1Char(','))} + parentDeathPrefix();
}

QProcessEnvironment tracedEnvironment(const QProcessEnvironment &environment)
{
    // LeakSanitizer cannot run under ptrace and ends a traced sanitizer build
    // with a fatal error; the untraced runs of the same modes check for leaks.
    QProcessEnvironment traced = environment;
    if (traced.contains(QStringLiteral("ASAN_OPTIONS")))
        traced.insert(QStringLiteral("ASAN_OPTIONS"), traced.value(QStringLiteral("ASAN_OPTIONS")) + ":detect_leaks=0");
    return traced;
}

QStringList stoppingPrefix(const QString &trace, const QString &call, const QString &injected,
                           const QStringList &paths)
{
    QStringList prefix{"strace", "-f", "-qq", "-o", trace};
    for (const QString &path : paths)
        prefix << "-P" << path;
    return prefix
        + QStringList{"-e", "trace=" + call, "-e", "inject=" + call + ':' + injected + "signal=SIGSTOP:when=1"}
        + parentDeathPrefix();
}

qint64 stoppedThread(const QString &trace)
{
    QFile file(trace);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray lines = file.readAll();
    if (!lines.contains("--- stopped by SIGSTOP ---"))
        return 0;
    // Each line begins with the thread's id: "1234  --- SIGSTOP {...} ---".
    const int signalled = lines.indexOf("--- SIGSTOP {");
    return signalled > 0 ? lines.left(signalled).split('\n').last().trimmed().toLongLong() : 0;
}

QProcessEnvironment syncFaultEnvironment(const QProcessEnvironment &environment, const QString &name)
{
    QProcessEnvironment faulty = environment;
    faulty.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CORVANE_SYNCFAULT_PATH));
    faulty.insert(QStringLiteral("CORVANE_SYNC_FAULT_NAME"), name);
    // AddressSanitizer wants its runtime loaded first; the preloaded library
    // comes before it, and intercepts nothing that it does.
    if (faulty.contains(QStringLiteral("ASAN_OPTIONS")))
        faulty.insert(QStringLiteral("ASAN_OPTIONS"),
                      faulty.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    return faulty;
}

void startTracedLauncher(QProcess &process, const QString &tracePrefix, const QStringList &arguments,
                         const QProcessEnvironment &environment, const QString &workingDirectory)
{
    const QStringList command = tracedCommand(tracePrefix, QStringList{launcherPath()} + arguments);
    process.setProgram(command.first());
    process.setArguments(command.mid(1));
    process.setProcessEnvironment(tracedEnvironment(environment));
    process.setWorkingDirectory(workingDirectory);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
}

namespace {

QString userName()
{
    const passwd *entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(geteuid());
}

enum class Changed {
    Nothing,
    FirstPath,     // mkdir, unlink, chmod, ...
    EveryPath,     // rename: the old name goes, the new one comes
    LastPath,      // link, symlink: only the new name
    PathIfWriting, // open: only when opened for writing or creating
};

Changed changedBy(const QString &call)
{
    static const QStringList first{"mkdir", "mkdirat", "rmdir", "unlink", "unlinkat", "truncate", "chmod",
                                   "fchmodat", "chown", "lchown", "fchownat", "utime", "utimes", "utimensat",
                                   "futimesat", "mknod", "mknodat", "setxattr", "lsetxattr", "removexattr",
                                   "lremovexattr", "creat", "chdir", "fchdir", "chroot", "fsync"};
    static const QStringList every{"rename", "renameat", "renameat2"};
    static const QStringList last{"link", "linkat", "symlink", "symlinkat"};
    static const QStringList open{"open", "openat", "openat2"};
    if (first.contains(call))
        return Changed::FirstPath;
    if (every.contains(call))
        return Changed::EveryPath;
    if (last.contains(call))
        return Changed::LastPath;
    if (open.contains(call))
        return Changed::PathIfWriting;
    return Changed::Nothing;
}

bool opensForWriting(const QString &arguments)
{
    static const QRegularExpression writing(QStringLiteral("\\b(O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_TMPFILE)\\b"));
    return writing.match(arguments).hasMatch();
}

// The path arguments of a call, decoded from strace's hex form, each with the
// folder argument that stands before it ("AT_FDCWD", a descriptor, or empty).
struct PathArgument
{
    QString folder;
    QByteArray path;
};

QList<PathArgument> pathArguments(const QString &arguments)
{
    static const QRegularExpression string(QStringLiteral("(?:(AT_FDCWD|-?\\d+), )?\"((?:\\\\x[0-9a-f]{2})*)\""));
    QList<PathArgument> paths;
    auto it = string.globalMatch(arguments);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        QByteArray bytes;
        const QString hex = match.captured(2);
        for (int i = 0; i + 4 <= hex.size(); i += 4)
            bytes.append(char(hex.midRef(i + 2, 2).toInt(nullptr, 16)));
        paths.append({match.captured(1), bytes});
    }
    return paths;
}

// The paths that a thread's open descriptors were opened by, by number: the
// launcher names its output files relative to an open folder.
using OpenDescriptors = QHash<QString, QString>;

QString resolved(const PathArgument &argument, const QString &startFolder, const OpenDescriptors &descriptors)
{
    const QString path = QFile::decodeName(argument.path);
    if (path.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(path);
    if (argument.folder.isEmpty() || argument.folder == QLatin1String("AT_FDCWD"))
        return QDir::cleanPath(startFolder + QLatin1Char('/') + path);
    if (descriptors.contains(argument.folder))
        return QDir::cleanPath(descriptors.value(argument.folder) + QLatin1Char('/') + path);
    return QStringLiteral("?fd %1/%2").arg(argument.folder, path);
}

} // namespace

QList<PathChange> pathChanges(const QString &tracePrefix, const QString &startFolder)
{
    static const QRegularExpression line(QStringLiteral("^(\\w+)\\((.*)\\)\\s+=\\s+(-?\\d+|\\?)"));
    QList<PathChange> changes;
    const QFileInfo prefix(tracePrefix);
    const QStringList traces =
        QDir(prefix.path()).entryList({prefix.fileName() + QStringLiteral(".*")}, QDir::Files, QDir::Name);
    for (const QString &trace : traces) {
        QFile file(prefix.dir().filePath(trace));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        OpenDescriptors descriptors;
        while (!file.atEnd()) {
            const QRegularExpressionMatch match = line.match(QString::fromLatin1(file.readLine()));
            if (!match.hasMatch())
                continue;
            const QString call = match.captured(1);
            const QString arguments = match.captured(2);
            const QString result = match.captured(3);
            const bool succeeded = result != QLatin1String("-1");
            const Changed changed = changedBy(call);
            if (changed == Changed::PathIfWriting && succeeded) {
                const QList<PathArgument> opened = pathArguments(arguments);
                if (!opened.isEmpty())
                    descriptors.insert(result, resolved(opened.first(), startFolder, descriptors));
            }
            if (changed == Changed::Nothing || (changed == Changed::PathIfWriting && !opensForWriting(arguments)))
                continue;
            QList<PathArgument> paths = pathArguments(arguments);
            // Calls on a descriptor alone name the path it was opened by.
            if (call == QLatin1String("fchdir") || call == QLatin1String("fsync"))
                paths = {PathArgument{arguments, QByteArray()}};
            if (paths.isEmpty())
                continue;
            if (changed == Changed::FirstPath || changed == Changed::PathIfWriting)
                paths = paths.mid(0, 1);
            else if (changed == Changed::LastPath)
                paths = paths.mid(paths.size() - 1);
            for (const PathArgument &path : paths)
                changes.append({call, resolved(path, startFolder, descriptors), succeeded});
        }
    }
    return changes;
}

bool isInside(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// What Qt and the libraries below it change on their own, outside the folders
// the launcher is told to write to. Found by tracing every mode on offscreen
// and xcb, with and without HOME, XDG_* and a font configuration:
bool changedByLibraries(const QString &path, const QProcessEnvironment &environment)
{
    // QGuiApplication looks up its platform's files in the standard places at
    // start-up, the runtime folder among them; with XDG_RUNTIME_DIR unset
    // QStandardPaths makes (or checks and fixes the mode of) /tmp/runtime-<user>.
    const QString runtime = environment.contains(QStringLiteral("XDG_RUNTIME_DIR"))
                                ? environment.value(QStringLiteral("XDG_RUNTIME_DIR"))
                                : QStringLiteral("/tmp/runtime-") + userName();
    if (path == QDir::cleanPath(runtime))
        return true;
    // libdbus, which the xcb platform's theme uses, opens /dev/null read-write
    // to make sure the standard descriptors are open. Nothing is stored.
    if (path == QLatin1String("/dev/null"))
        return true;
    // fontconfig writes the cache of a font folder whose cache is missing or
    // stale into the first of its cache folders that it can write to, and
    // creates that folder if need be. Fresh caches are only read.
    QStringList fontCaches{QStringLiteral("/var/cache/fontconfig")};
    const QString home = environment.value(QStringLiteral("HOME"));
    const QString cacheHome = environment.value(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    if (!home.isEmpty())
        fontCaches << home + QStringLiteral("/.fontconfig");
    if (!home.isEmpty() || environment.contains(QStringLiteral("XDG_CACHE_HOME"))) {
        fontCaches << cacheHome + QStringLiteral("/fontconfig");
        if (path == QDir::cleanPath(cacheHome))
            return true;
    }
    for (const QString &cache : fontCaches) {
        if (isInside(path, QDir::cleanPath(cache)))
            return true;
    }
    // In the sanitizer build the sanitizer runtime makes its log folder, with
    // its parents, and writes its reports there.
    for (const char *options : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const QString value = environment.value(QLatin1String(options));
        const int start = value.indexOf(QLatin1String("log_path="));
        if (start < 0)
            continue;
        const QString logPath = value.mid(start + 9).section(QLatin1Char(':'), 0, 0);
        const QString logFolder = QFileInfo(logPath).absolutePath();
        if (isInside(logFolder, path) || isInside(path, logFolder))
            return true;
    }
    // Qt WebKit keeps no data of its own unless told to: nothing under the
    // home folder appears in any trace.
    return false;
}
