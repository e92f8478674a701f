#include "ceilings.h"
#include "childprocess.h"
#include "filetrace.h"
#include "launcherprocess.h"
#include "outputfiles.h"
#include "processtree.h"
#include "review/verification.h"
#include "testfiles.h"
#include "xvfbserver.h"

#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray OutsideBytes = "a file outside the output folder\n";
const QByteArray EarlierBytes = "an earlier run's file\n";
const QByteArray FillerLine = "filler of a longer earlier file\n";
// Where every PNG ends: the empty IEND chunk and its checksum.
const QByteArray PngEnd = QByteArray::fromHex("0000000049454e44ae426082");
const QString RefusalPrefix = QStringLiteral("corvane-launcher: the review folder cannot be used: ");

// Whether the picture's bytes end with its first end marker: nothing follows
// it, such as the tail of a longer file written earlier, which may well be
// another picture's and end with a marker of its own.
bool endsAtItsEnd(const QByteArray &png)
{
    return png.indexOf(PngEnd) == png.size() - PngEnd.size();
}

// A folder name of 100 letters: 45 of them nested go past PATH_MAX (4096).
const QString DeepName(100, QLatin1Char('d'));

// The file's identity on its file system: it stays when a file is written in place.
ino_t inodeOf(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

QByteArray filler(int size)
{
    QByteArray bytes;
    while (bytes.size() < size)
        bytes += FillerLine;
    bytes.truncate(size);
    return bytes;
}

// Root passes every permission check: in a folder it may not write, the
// launcher runs as "nobody", tied to the test as a launcher must be.
QStringList asUserStoppedByModes(const QStringList &command)
{
    if (::geteuid() != 0)
        return command;
    return QStringList{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--pdeathsig", "KILL"}
        + command;
}

bool cannotRunAsUserStoppedByModes()
{
    return ::geteuid() == 0 && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty();
}

} // namespace

class tst_HostileOutputs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void unusableWorkingFolder_data();
    void unusableWorkingFolder();
    void linksAtOutputNames_data();
    void linksAtOutputNames();
    void signalDuringSnapshot_data();
    void signalDuringSnapshot();
    void readOnlyFolderWithEarlierFiles_data();
    void readOnlyFolderWithEarlierFiles();
    void runHeldOnFrameA_data();
    void runHeldOnFrameA();
    void faultOnFrameA_data();
    void faultOnFrameA();
    void snapshotCopyThatStays();
    void folderSyncFailsOnceReportIsNamed_data();
    void folderSyncFailsOnceReportIsNamed();
    void fileSizeLimit_data();
    void fileSizeLimit();

private:
    XvfbServer m_xvfb;
};

void tst_HostileOutputs::initTestCase()
{
    QVERIFY2(QFileInfo(launcherPath()).isExecutable(), qPrintable(launcherPath()));
    QVERIFY2(m_xvfb.start(), qPrintable(m_xvfb.errorString()));
}

void tst_HostileOutputs::unusableWorkingFolder_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");

    const QString gone = qt_error_string(ENOENT);
    for (const QString platform : {"offscreen", "xcb"}) {
        const auto row = [&platform](const char *name) -> QTestData & {
            return QTest::addRow("%s, %s", qPrintable(platform), name) << platform;
        };
        // The default review folder would be "/vexdocs-review".
        row("review, working folder deleted") << "--vexdocs-review" << "deleted" << 3 << RefusalPrefix;
        row("review, working folder deeper than PATH_MAX") << "--vexdocs-review" << "deep" << 3 << RefusalPrefix;
        // Decoded, the name would have U+FFFD in place of the byte.
        row("review, working folder name not UTF-8") << "--vexdocs-review" << "cwd not UTF-8" << 3 << RefusalPrefix;
        row("review, output variable not UTF-8") << "--vexdocs-review" << "variable not UTF-8" << 3 << RefusalPrefix;
        // Relative names in a folder that is gone: every write fails.
        row("verify, working folder deleted")
            << "--verify" << "deleted" << 1 << "corvane-launcher: cannot write verify-frame-a.png: " + gone;
        row("snapshot, working folder deleted")
            << "--snapshot" << "deleted" << 1
            << "corvane-launcher: cannot save a snapshot in the working folder: " + gone;
    }
}

void tst_HostileOutputs::unusableWorkingFolder()
{
    QFETCH(QString, platform);
    QFETCH(QString, mode);
    QFETCH(QString, setup);
    QFETCH(int, exitCode);
    QFETCH(QString, said);

    QTemporaryDir cwd;
    QTemporaryDir traces;
    QVERIFY(cwd.isValid());
    QVERIFY(traces.isValid());
    const bool rootFolderExisted = QFileInfo::exists("/vexdocs-review");

    // The wrapper takes the launcher into the folder and execs it, under strace
    // where this machine lets strace follow it. Its own steps are not traced.
    const char *script = nullptr;
    QStringList scriptArguments{cwd.path()};
    QString madeByWrapper;
    if (setup == "deleted") {
        script = "cd \"$1\" && mkdir gone && cd gone && rmdir \"$PWD\" || exit 125; shift; exec \"$@\"";
    } else if (setup == "deep") {
        script = "cd \"$1\" || exit 125; i=0; while [ $i -lt 45 ]; do mkdir \"$2\" && cd \"$2\" || exit 125; "
                 "i=$((i+1)); done; shift 2; exec \"$@\"";
        scriptArguments << DeepName;
        madeByWrapper = DeepName;
    } else if (setup == "cwd not UTF-8") {
        script = "d=$(printf 'bad\\377') && cd \"$1\" && mkdir \"$d\" && cd \"$d\" || exit 125; shift; exec \"$@\"";
        madeByWrapper = "bad*";
    } else {
        script = "export VEXDOCS_REVIEW_OUTPUT=\"$(printf 'out\\377')\"; cd \"$1\" || exit 125; shift; exec \"$@\"";
    }
    const bool traced = straceWorks();
    const QString tracePrefix = traces.filePath("trace");
    const QStringList launcher{launcherPath(), mode};
    // bash, unlike dash, goes into a folder deeper than PATH_MAX by its relative name.
    QStringList command = QStringList{"bash", "-c", QString::fromLatin1(script), "bash"} + scriptArguments
        + (traced ? tracedCommand(tracePrefix, launcher) : launcher);
    QProcessEnvironment environment = tracedEnvironment(platformEnvironment(platform, m_xvfb.display()));
    // The names are judged in a UTF-8 locale, whatever the test runs in.
    environment.insert("LC_ALL", "C.UTF-8");

    ChildProcess process;
    process.setProgram(command.takeFirst());
    process.setArguments(command);
    process.setProcessEnvironment(environment);
    process.start();
    const bool ended = process.finishesWithin(Ceiling::Run);
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());

    QStringList findArguments{cwd.path(), "-mindepth", "1"};
    if (!madeByWrapper.isEmpty())
        findArguments << "!" << "-name" << madeByWrapper;
    ChildProcess find;
    find.start("find", findArguments);
    QVERIFY(find.finishesWithin(Ceiling::Run));
    const QString foundInFolder = QString::fromLocal8Bit(find.readAllStandardOutput());
    // What the wrapper made is more than Qt's recursive removal can reach: a
    // folder deeper than PATH_MAX, a name that is not valid UTF-8. Removed by
    // its bytes, it goes with the temporary folder.
    if (!madeByWrapper.isEmpty()) {
        ChildProcess remove;
        remove.start("find", {cwd.path(), "-mindepth", "1", "-maxdepth", "1", "-exec", "rm", "-rf", "--", "{}", "+"});
        QVERIFY(remove.finishesWithin(Ceiling::Run));
        QCOMPARE(remove.exitCode(), 0);
    }

    QVERIFY(ended);
    QVERIFY2(process.exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QVERIFY2(process.exitCode() == exitCode, qPrintable(QString::number(process.exitCode()) + '\n' + errors));
    // Nothing was written: only what the wrapper made is there.
    QCOMPARE(foundInFolder, QString());
    if (!rootFolderExisted)
        QVERIFY(!QFileInfo::exists("/vexdocs-review"));
    // Each mode says why on one line.
    const QStringList lines = launcherLines(errors);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(said), qPrintable(lines.first()));

    if (!traced)
        QSKIP("strace cannot follow a process here: what the launcher writes elsewhere is not traced");
    QStringList changed;
    for (const PathChange &change : pathChanges(tracePrefix, cwd.path())) {
        if ((change.succeeded && !changedByLibraries(change.path, environment))
            || change.path.endsWith("/vexdocs-review"))
            changed << change.call + ' ' + change.path + (change.succeeded ? "" : " (failed)");
    }
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join('\n')));
}

void tst_HostileOutputs::linksAtOutputNames_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("target");

    const auto row = [](const QString &mode, const QString &name, const QString &target) {
        QTest::addRow("%s, %s to %s", qPrintable(mode), qPrintable(name), qPrintable(target))
            << mode << name << target;
    };
    row("--verify", "verification.json", "a file");
    row("--verify", "verify-frame-a.png", "a file");
    row("--verify", "verify-frame-b.png", "nowhere");
    row("--vexdocs-review", "frame-000.png", "a file");
    row("--vexdocs-review", "frame-023.png", "nowhere");
    row("--vexdocs-review", "snapshot.png", "a file");
    row("--vexdocs-review", "window-icon.png", "a file");
    row("--vexdocs-review", "runtime.json", "a file");
    row("--vexdocs-review", "runtime.json", "nowhere");
    // The snapshot never replaces anything: a link is a taken name.
    row("--snapshot", snapshotName(1), "a file");
    row("--snapshot", snapshotName(1), "nowhere");
}

void tst_HostileOutputs::linksAtOutputNames()
{
    QFETCH(QString, mode);
    QFETCH(QString, name);
    QFETCH(QString, target);

    QTemporaryDir cwd;
    QTemporaryDir outside;
    QVERIFY(cwd.isValid());
    QVERIFY(outside.isValid());
    QVERIFY(writeFile(outside.filePath("target"), OutsideBytes));
    const QString targetPath = outside.filePath(target == "a file" ? "target" : "missing");
    const bool review = mode == "--vexdocs-review";
    const QDir folder(review ? cwd.filePath("vexdocs-review") : cwd.path());
    QVERIFY(folder.mkpath("."));
    QVERIFY(QFile::link(targetPath, folder.filePath(name)));

    ChildProcess process;
    startLauncher(process, {mode}, offscreenEnvironment(), cwd.path());
    QVERIFY(process.finishesWithin(Ceiling::Run));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    // Nothing outside the folder changed.
    QCOMPARE(filesIn(outside.path()), QStringList{"target"});
    QCOMPARE(readFile(outside.filePath("target")), OutsideBytes);
    if (mode == "--snapshot") {
        QCOMPARE(filesIn(folder.path()), (QStringList{snapshotName(1), snapshotName(2)}));
        QCOMPARE(QFileInfo(folder.filePath(name)).symLinkTarget(), targetPath);
        checkWritten(folder, {snapshotName(2)});
        return;
    }
    const QStringList written = review ? reviewFileNames() : verifyFileNames();
    QCOMPARE(filesIn(folder.path()), written);
    checkWritten(folder, written);
}

void tst_HostileOutputs::signalDuringSnapshot_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QStringList>("left");

    const struct {
        const char *name;
        int number;
    } signals_[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto &signal : signals_) {
        // The picture is whole but has no name yet: nothing is left.
        QTest::addRow("%s, picture written, name not claimed", signal.name)
            << signal.number << "fdatasync" << QStringList();
        // The name is being claimed: the picture stands under it whole.
        QTest::addRow("%s, name being claimed", signal.name)
            << signal.number << "linkat" << QStringList{snapshotName(1)};
    }
}

void tst_HostileOutputs::signalDuringSnapshot()
{
    QFETCH(int, signalNumber);
    QFETCH(QString, call);
    QFETCH(QStringList, left);
    if (!straceWorks())
        QSKIP("strace cannot follow a process here: the signal cannot be timed");
    QTemporaryDir cwd;
    QVERIFY(cwd.isValid());

    // strace delivers the signal as the launcher makes its first such call, and
    // ends with the launcher's own fate.
    ChildProcess process;
    process.setProgram("strace");
    process.setArguments(QStringList{"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                                     QStringLiteral("inject=%1:signal=%2:when=1").arg(call).arg(signalNumber)}
                         + parentDeathPrefix() + QStringList{launcherPath(), "--snapshot"});
    process.setProcessEnvironment(tracedEnvironment(offscreenEnvironment()));
    process.setWorkingDirectory(cwd.path());
    process.start();
    QVERIFY(process.finishesWithin(Ceiling::Run));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(process.exitCode(), signalNumber);

    // No temporary file, and no picture cut off under its final name.
    QCOMPARE(filesIn(cwd.path()), left);
    checkWritten(QDir(cwd.path()), left);

    // The next run takes the first name that is really free.
    ChildProcess next;
    startLauncher(next, {"--snapshot"}, offscreenEnvironment(), cwd.path());
    QVERIFY(next.finishesWithin(Ceiling::Run));
    QCOMPARE(next.exitCode(), 0);
    const QStringList after = QStringList(left) << snapshotName(left.size() + 1);
    QCOMPARE(filesIn(cwd.path()), after);
    checkWritten(QDir(cwd.path()), after);
}

void tst_HostileOutputs::readOnlyFolderWithEarlierFiles_data()
{
    QTest::addColumn<QString>("mode");
    // What stands in the way of one earlier file: a link at its name, or a
    // lease that the test holds on it.
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("obstructed");
    QTest::addColumn<QByteArray>("earlier");
    QTest::addColumn<int>("exitCode");
    // What the launcher says, "<review>" standing for the review folder.
    QTest::addColumn<QStringList>("lines");

    const QString denied = qt_error_string(EACCES);
    QTest::newRow("verify") << "--verify" << QString() << QString() << EarlierBytes << 0 << QStringList();
    QTest::newRow("review") << "--vexdocs-review" << QString() << QString() << EarlierBytes << 0 << QStringList();
    // Three times as long as a new frame: the rewritten file is cut to the new
    // length, which a PNG decoder alone would not notice.
    QTest::newRow("verify, earlier files of 2 MiB")
        << "--verify" << QString() << QString() << filler(2 << 20) << 0 << QStringList();
    // A link is never written in place: the report can be neither emptied nor written.
    QTest::newRow("verify, report is a link")
        << "--verify" << "link" << "verification.json" << EarlierBytes << 1
        << QStringList{"cannot remove or empty the earlier report verification.json: " + denied,
                       "cannot write verification.json: " + denied};
    QTest::newRow("review, frame is a link") << "--vexdocs-review" << "link" << "frame-005.png" << EarlierBytes << 3
                                             << QStringList{"cannot write <review>/frame-005.png: " + denied};
    // The lease keeps the file from being opened for writing, which is what
    // the line tells, not the folder's refusal of a new file.
    QTest::newRow("verify, frame A leased")
        << "--verify" << "lease" << "verify-frame-a.png" << EarlierBytes << 1
        << QStringList{"cannot write verify-frame-a.png: " + qt_error_string(EAGAIN)};
}

void tst_HostileOutputs::readOnlyFolderWithEarlierFiles()
{
    QFETCH(QString, mode);
    QFETCH(QString, obstacle);
    QFETCH(QString, obstructed);
    QFETCH(QByteArray, earlier);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    if (cannotRunAsUserStoppedByModes())
        QSKIP("root is not stopped by permission bits, and there is no setpriv to run the launcher as another user");

    QTemporaryDir cwd;
    QTemporaryDir outside;
    QVERIFY(cwd.isValid());
    QVERIFY(outside.isValid());
    // A file that anyone may write, in a folder anyone may enter.
    QVERIFY(writeFile(outside.filePath("target"), OutsideBytes));
    QVERIFY(setPermissions(outside.filePath("target"), 0666));
    QVERIFY(setPermissions(outside.path(), 0755));
    const bool review = mode == "--vexdocs-review";
    const QDir folder(review ? cwd.filePath("vexdocs-review") : cwd.path());
    QVERIFY(folder.mkpath("."));
    const QStringList names = review ? reviewFileNames() : verifyFileNames();
    const QString linked = obstacle == "link" ? obstructed : QString();
    for (const QString &name : names) {
        if (name == linked) {
            QVERIFY(QFile::link(outside.filePath("target"), folder.filePath(name)));
        } else {
            QVERIFY(writeFile(folder.filePath(name), earlier));
            QVERIFY(setPermissions(folder.filePath(name), 0666));
        }
    }
    QMap<QString, ino_t> inodes;
    for (const QString &name : names)
        inodes.insert(name, inodeOf(folder.filePath(name)));
    QVERIFY(setPermissions(folder.path(), 0555));
    QVERIFY(setPermissions(cwd.path(), 0555));
    // Made writable again whatever happens, so that the folders can be removed.
    const auto restore = qScopeGuard([&] {
        setPermissions(folder.path(), 0755);
        setPermissions(cwd.path(), 0755);
    });
    // A read lease: any open of the file for writing fails at once (the
    // launcher opens it without waiting) and asks the test, with SIGIO, to
    // give the lease up, which it does only after the run.
    int leased = -1;
    const auto previousSigio = std::signal(SIGIO, SIG_IGN);
    const auto release = qScopeGuard([&] {
        if (leased >= 0)
            ::close(leased);
        std::signal(SIGIO, previousSigio);
    });
    if (obstacle == "lease") {
        leased = ::open(QFile::encodeName(folder.filePath(obstructed)).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(leased >= 0);
        if (::fcntl(leased, F_SETLEASE, F_RDLCK) != 0)
            QSKIP(qPrintable("no lease can be taken on a file here: " + qt_error_string(errno)));
    }

    ChildProcess process;
    process.setWorkingDirectory(cwd.path());
    startWrapped(process, asUserStoppedByModes({launcherPath(), mode}), offscreenEnvironment(),
                 QProcess::SeparateChannels);
    const RunOutcome outcome = outcomeOf(process);
    QVERIFY2(outcome.exitCode == exitCode, qPrintable(outcome.describe()));
    const QString reviewFolder = QFileInfo(folder.path()).canonicalFilePath();
    QStringList expected;
    for (const QString &line : lines)
        expected << "corvane-launcher: " + QString(line).replace("<review>", reviewFolder);
    QCOMPARE(outcome.lines, expected);

    // Every name is still there; the files were rewritten in place (the same
    // files, with their permissions); the link and its target are untouched.
    QCOMPARE(filesIn(folder.path()), names);
    QCOMPARE(readFile(outside.filePath("target")), OutsideBytes);
    QStringList rewritten;
    for (const QString &name : names) {
        if (name == linked) {
            QVERIFY(QFileInfo(folder.filePath(name)).isSymLink());
            continue;
        }
        QCOMPARE(inodeOf(folder.filePath(name)), inodes.value(name));
        QCOMPARE(permissionsOf(folder.filePath(name)), 0666u);
        rewritten << name;
    }
    if (exitCode == 0) {
        checkWritten(folder, rewritten);
        // Nothing of the earlier bytes is left behind the new ones.
        for (const QString &name : rewritten) {
            const QByteArray bytes = readFile(folder.filePath(name));
            QVERIFY2(!name.endsWith(".png") || endsAtItsEnd(bytes), qPrintable(name));
            QVERIFY2(!bytes.contains(earlier), qPrintable(name));
            QVERIFY2(!bytes.contains(FillerLine), qPrintable(name));
        }
        return;
    }
    // The run stopped at the obstacle: what comes after it is the earlier
    // run's, but the earlier report was emptied as the run started, so that
    // none claims success.
    if (review) {
        checkWritten(folder, frameFileNames(5) << "snapshot.png");
        QCOMPARE(readFile(folder.filePath("frame-006.png")), earlier);
        QCOMPARE(readFile(folder.filePath("runtime.json")), QByteArray());
    } else if (obstacle == "lease") {
        QCOMPARE(readFile(folder.filePath("verify-frame-a.png")), earlier);
        checkWritten(folder, {"verify-frame-b.png"});
        QCOMPARE(readFile(folder.filePath("verification.json")), QByteArray());
    } else {
        checkWritten(folder, {"verify-frame-a.png", "verify-frame-b.png"});
    }
}

void tst_HostileOutputs::runHeldOnFrameA_data()
{
    // The folder: "read-only", holding earlier files that anyone may write,
    // with the launcher as another user; or "append-only" and empty.
    QTest::addColumn<QString>("folder");
    // The call at which the held run is stopped, and what strace does to it
    // besides; on frame A, or the run's first such call where frame A has no
    // name yet.
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("injected");
    // What happens while it is held: "other run", a verification at twice the
    // window's scale (pictures three times as large), or "append", 1 MiB added
    // to frame A without a lock, as a careless program would.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("otherExitCode");
    QTest::addColumn<QStringList>("otherLines");

    // Held with frame A open, its size seen, but not yet locked (the lock is
    // refused as interrupted, and taken once the run goes on): the other run
    // rewrites every file with its larger pictures, then the held one writes
    // its own over them and cuts each to its length, however long the file
    // has grown since it was opened.
    QTest::newRow("held before locking frame A")
        << "read-only" << "flock" << "error=EINTR:" << "other run" << 0 << QStringList();
    // Held with frame A locked, written and not yet cut: the other run waits
    // for the lock, gives up and says so, and leaves frame A alone; the held
    // run cuts nothing of another run's.
    QTest::newRow("held after writing frame A")
        << "read-only" << "pwrite64" << QString() << "other run" << 1
        << QStringList{"corvane-launcher: cannot write verify-frame-a.png: it is in use: another process has kept it "
                       "locked for 5 seconds"};
    // Held with frame A locked and its size seen, shorter than the new frame:
    // the file is cut to the new length all the same, as it is by now longer.
    QTest::newRow("held before writing frame A, 1 MiB appended")
        << "read-only" << "pwrite64" << QString() << "append" << 0 << QStringList();
    // Held with frame A complete but unnamed, its name seen free: the other run
    // names all three files first, and the held run, whose link now meets the
    // other's frame A, writes each in place as an earlier file.
    QTest::newRow("two first runs in an append-only folder")
        << "append-only" << "fdatasync" << QString() << "other run" << 0 << QStringList();
}

// A verification held by strace at a call on frame A while something else
// writes the folder's files: another run, or a program appending to frame A.
// Each file ends with one run's whole output, nothing after the end of its
// picture, and no run claims success for a file mixed from two.
void tst_HostileOutputs::runHeldOnFrameA()
{
    QFETCH(QString, folder);
    QFETCH(QString, call);
    QFETCH(QString, injected);
    QFETCH(QString, meanwhile);
    QFETCH(int, otherExitCode);
    QFETCH(QStringList, otherLines);
    if (!straceWorks())
        QSKIP("strace cannot follow a process here: no run can be held");
    const bool readOnly = folder == "read-only";
    if (readOnly && cannotRunAsUserStoppedByModes())
        QSKIP("root is not stopped by permission bits, and there is no setpriv to run the launcher as another user");

    QTemporaryDir cwd;
    QVERIFY(cwd.isValid());
    const QString path = QFileInfo(cwd.path()).canonicalFilePath();
    const QDir dir(path);
    const QStringList names = verifyFileNames();
    QMap<QString, ino_t> inodes;
    std::unique_ptr<AppendOnlyFolder> appendOnly;
    if (readOnly) {
        for (const QString &name : names) {
            QVERIFY(writeFile(dir.filePath(name), EarlierBytes));
            QVERIFY(setPermissions(dir.filePath(name), 0666));
            inodes.insert(name, inodeOf(dir.filePath(name)));
        }
        QVERIFY(setPermissions(path, 0555));
    } else {
        appendOnly = std::make_unique<AppendOnlyFolder>(path);
        if (!appendOnly->problem().isEmpty())
            QSKIP(qPrintable(appendOnly->problem()));
    }
    const auto restore = qScopeGuard([&path] { setPermissions(path, 0755); });
    const auto run = [&](const QStringList &command) {
        return readOnly ? asUserStoppedByModes(command) : command;
    };

    // The launcher opens the frame by its name in the folder, and writes it by
    // a descriptor, which strace knows by its full path. Its unnamed copy has
    // no path to go by.
    QTemporaryDir traces;
    QVERIFY(traces.isValid());
    QVERIFY(setPermissions(traces.path(), 0777));
    const QString trace = traces.filePath("held");
    const QStringList framePaths =
        readOnly ? QStringList{"verify-frame-a.png", dir.filePath("verify-frame-a.png")} : QStringList();
    ChildProcess held;
    held.setWorkingDirectory(path);
    startWrapped(held, run(stoppingPrefix(trace, call, injected, framePaths) + QStringList{launcherPath(), "--verify"}),
                 tracedEnvironment(offscreenEnvironment()), QProcess::SeparateChannels);
    QTRY_VERIFY2_WITH_TIMEOUT(stoppedThread(trace) > 0, qPrintable(describeProcessTree(held.processId())),
                              Ceiling::Run);
    const qint64 heldLauncher = stoppedThread(trace);

    if (meanwhile == "append") {
        QFile frame(dir.filePath("verify-frame-a.png"));
        QVERIFY(frame.open(QIODevice::Append));
        QCOMPARE(frame.write(filler(1 << 20)), qint64(1 << 20));
    } else {
        QProcessEnvironment larger = offscreenEnvironment();
        larger.insert("QT_SCALE_FACTOR", "2");
        ChildProcess other;
        other.setWorkingDirectory(path);
        startWrapped(other, run({launcherPath(), "--verify"}), larger, QProcess::SeparateChannels);
        const RunOutcome otherOutcome = outcomeOf(other);
        QVERIFY2(otherOutcome.exitCode == otherExitCode, qPrintable(otherOutcome.describe()));
        QCOMPARE(otherOutcome.lines, otherLines);
    }
    QVERIFY(::kill(pid_t(heldLauncher), SIGCONT) == 0);
    const RunOutcome heldOutcome = outcomeOf(held);

    // The held run went on last: every file is its whole output (in a
    // read-only folder the same file as before), with nothing after the end
    // of a picture, and no hidden copy is left. Seen first: a file mixed from
    // two runs, or from a run and what was appended, where both claimed
    // success.
    QCOMPARE(filesIn(path), names);
    for (const QString &name : names) {
        QVERIFY2(!readOnly || inodeOf(dir.filePath(name)) == inodes.value(name), qPrintable(name));
        QVERIFY2(!name.endsWith(".png") || endsAtItsEnd(readFile(dir.filePath(name))), qPrintable(name));
    }
    checkWritten(dir, names);
    QVERIFY2(heldOutcome.exitCode == 0, qPrintable(heldOutcome.describe()));
    QCOMPARE(heldOutcome.lines, QStringList());
}

void tst_HostileOutputs::faultOnFrameA_data()
{
    // The folder that holds the earlier frame A: "writable", "read-only" or
    // "sticky" (open to all, the frame root's).
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("sparseFrame");
    // What strace makes the system answer the launcher (inject=...).
    QTest::addColumn<QStringList>("faults");
    // What the launcher says; "<copy of A>" and "<copy of B>" stand for the
    // hidden copies of the frames that are left.
    QTest::addColumn<QString>("line");
    // Whether the new frame A has taken the earlier one's place all the same.
    QTest::addColumn<bool>("replaced");
    // The frames in the folder afterwards, the hidden copies aside: frame B
    // comes after frame A, wherever the folder takes it.
    QTest::addColumn<QStringList>("frames");

    const QString cannotWrite = QStringLiteral("cannot write verify-frame-a.png: ");
    const QStringList both{"verify-frame-a.png", "verify-frame-b.png"};
    const QStringList frameA{"verify-frame-a.png"};
    const QString copyOfAStays = "; its temporary file <copy of A> stays: " + qt_error_string(EPERM);
    // Each row has one guard alone keep the earlier frame as it was, or tell the fault.
    // The folder would let the frame be replaced: the refusal is not the folder's own.
    QTest::newRow("writable folder, rename refused as not permitted")
        << "writable" << false << QStringList{"renameat:error=EPERM:when=1"} << cannotWrite + qt_error_string(EPERM)
        << false << both;
    // A failure to write the launcher's own copy is no refusal of the folder,
    // although this one would refuse to let root's frame be replaced.
    QTest::newRow("sticky folder, sync of the copy refused as not permitted")
        << "sticky" << false << QStringList{"fdatasync:error=EPERM:when=1"} << cannotWrite + qt_error_string(EPERM)
        << false << both;
    QTest::newRow("writable folder, disk full as the copy is written")
        << "writable" << false << QStringList{"pwrite64:error=ENOSPC:when=1"} << cannotWrite + qt_error_string(ENOSPC)
        << false << both;
    // The free space told is enough, but the holes of the earlier frame find no blocks.
    QTest::newRow("read-only folder, sparse frame, its blocks refused")
        << "read-only" << true << QStringList{"fallocate:error=ENOSPC:when=1"} << cannotWrite + qt_error_string(ENOSPC)
        << false << frameA;
    QTest::newRow("writable folder, copy that cannot be removed")
        << "writable" << false << QStringList{"renameat:error=EIO:when=1", "unlinkat:error=EPERM"}
        << cannotWrite + qt_error_string(EIO) + copyOfAStays << false << both;
    // The removal is tried once: the copy it named is still there.
    QTest::newRow("writable folder, rename and removal refused once each")
        << "writable" << false << QStringList{"renameat:error=EIO:when=1", "unlinkat:error=EPERM:when=1"}
        << cannotWrite + qt_error_string(EIO) + copyOfAStays << false << both;
    // The folder refuses to let root's frame be replaced, but the copy stays
    // beside it: no copy is ever left to write the frame in place.
    QTest::newRow("sticky folder, copy that cannot be removed")
        << "sticky" << false << QStringList{"unlinkat:error=EPERM"}
        << cannotWrite + qt_error_string(EPERM) + copyOfAStays << false << both;
    // Frame B fails as frame A did: the line names both copies.
    QTest::newRow("writable folder, both frames leave a copy")
        << "writable" << false << QStringList{"renameat:error=EIO", "unlinkat:error=EPERM"}
        << cannotWrite + qt_error_string(EIO) + copyOfAStays + "; cannot write verify-frame-b.png: "
            + qt_error_string(EIO) + "; its temporary file <copy of B> stays: " + qt_error_string(EPERM)
        << false << frameA;
    // The new frame has its name, but the disk did not take the folder's
    // entries: after a power cut the earlier frame might be back. No success.
    QTest::newRow("writable folder, sync of the folder failed")
        << "writable" << false << QStringList{"fsync:error=EIO:when=1"} << cannotWrite + qt_error_string(EIO) << true
        << both;
    // Nor when the frame was rewritten in place.
    QTest::newRow("read-only folder, sync of the folder failed")
        << "read-only" << false << QStringList{"fsync:error=EIO:when=1"} << cannotWrite + qt_error_string(EIO) << true
        << frameA;
}

// A verification whose frame A meets the fault fails, and its line tells the
// fault. The earlier frame A is left as it was, unless the fault came only
// once the new one had taken its place.
void tst_HostileOutputs::faultOnFrameA()
{
    QFETCH(QString, folder);
    QFETCH(bool, sparseFrame);
    QFETCH(QStringList, faults);
    QFETCH(QString, line);
    QFETCH(bool, replaced);
    QFETCH(QStringList, frames);
    if (!straceWorks())
        QSKIP("strace cannot follow a process here: no fault can be injected");
    if (folder == "sticky" && (::geteuid() != 0 || cannotRunAsUserStoppedByModes()))
        QSKIP("the frame must be another user's than the launcher's, which needs root and setpriv");
    if (folder == "read-only" && cannotRunAsUserStoppedByModes())
        QSKIP("root is not stopped by permission bits, and there is no setpriv to run the launcher as another user");

    QTemporaryDir cwd;
    QVERIFY(cwd.isValid());
    const QDir dir(cwd.path());
    const QString frame = dir.filePath("verify-frame-a.png");
    QByteArray earlier = filler(sparseFrame ? 64 << 10 : 32 << 10);
    QVERIFY(writeFile(frame, earlier));
    if (sparseFrame) {
        QVERIFY(QFile(frame).resize(1 << 20));
        earlier += QByteArray((1 << 20) - earlier.size(), '\0');
    }
    QVERIFY(setPermissions(frame, 0666));
    const ino_t inode = inodeOf(frame);
    const QHash<QString, uint> folderModes{{"writable", 0755}, {"read-only", 0555}, {"sticky", 01777}};
    QVERIFY(setPermissions(cwd.path(), folderModes.value(folder)));
    const auto restore = qScopeGuard([&cwd] { setPermissions(cwd.path(), 0755); });

    QStringList command = faultInjectingPrefix(faults) + QStringList{launcherPath(), "--verify"};
    if (folder != "writable")
        command = asUserStoppedByModes(command);
    ChildProcess process;
    process.setWorkingDirectory(cwd.path());
    startWrapped(process, command, tracedEnvironment(offscreenEnvironment()), QProcess::SeparateChannels);
    const RunOutcome outcome = outcomeOf(process);

    // Seen first: the earlier frame, the same file with the same bytes, or a
    // whole new one, the same file where it was rewritten in place.
    if (replaced) {
        checkWritten(dir, {"verify-frame-a.png"});
        QVERIFY(folder == "writable" || inodeOf(frame) == inode);
    } else {
        QCOMPARE(inodeOf(frame), inode);
        QVERIFY(readFile(frame) == earlier);
    }
    QVERIFY2(outcome.exitCode == 1, qPrintable(outcome.describe()));
    QStringList left = filesIn(cwd.path());
    const QStringList copies = left.filter(QRegularExpression("^\\."));
    QCOMPARE(copies.size(), line.count("<copy of "));
    QString said = line;
    for (const QString &copy : copies)
        said.replace(copy.startsWith(".verify-frame-a.png.") ? "<copy of A>" : "<copy of B>", copy);
    QCOMPARE(outcome.lines, QStringList{"corvane-launcher: " + said});
    // No report beside a missing frame.
    for (const QString &copy : copies)
        left.removeOne(copy);
    QCOMPARE(left, frames);
}

// The snapshot's picture has its name, but its hidden copy cannot be removed
// (no unnamed file here, and the removal refused): the run says that the
// picture is saved and names the copy, and does not claim success.
void tst_HostileOutputs::snapshotCopyThatStays()
{
    if (!straceWorks())
        QSKIP("strace cannot follow a process here: no fault can be injected");
    QTemporaryDir cwd;
    QVERIFY(cwd.isValid());
    const QString path = QFileInfo(cwd.path()).canonicalFilePath();

    ChildProcess process;
    process.setWorkingDirectory(path);
    startWrapped(process,
                 faultInjectingPrefix({"openat:error=EOPNOTSUPP:when=1", "unlinkat:error=EPERM"}, {path})
                     + QStringList{launcherPath(), "--snapshot"},
                 tracedEnvironment(offscreenEnvironment()), QProcess::SeparateChannels);
    const RunOutcome outcome = outcomeOf(process);
    QVERIFY2(outcome.exitCode == 1, qPrintable(outcome.describe()));

    QStringList left = filesIn(path);
    const QStringList copies = left.filter(QRegularExpression("^\\."));
    QCOMPARE(copies.size(), 1);
    QVERIFY2(copies.first().startsWith("." + snapshotName(1) + "."), qPrintable(copies.first()));
    QCOMPARE(outcome.lines, QStringList{"corvane-launcher: " + snapshotName(1) + " is saved; its temporary file "
                                        + copies.first() + " stays: " + qt_error_string(EPERM)});
    left.removeOne(copies.first());
    QCOMPARE(left, QStringList{snapshotName(1)});
    checkWritten(QDir(path), left);
}

void tst_HostileOutputs::folderSyncFailsOnceReportIsNamed_data()
{
    QTest::addColumn<QString>("mode");
    // The name whose folder sync fails: the report, or the snapshot's picture.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("appendOnly");
    QTest::addColumn<int>("exitCode");
    // "<review>" stands for the review folder.
    QTest::addColumn<QString>("line");
    // What the run leaves in its folder, each a whole output but the name,
    // which is gone or, in an append-only folder, empty.
    QTest::addColumn<QStringList>("left");

    const QString failed = ": " + qt_error_string(EIO);
    const QString emptied = "; it is left empty, as it cannot be removed: " + qt_error_string(EPERM);
    const QStringList frames{"verify-frame-a.png", "verify-frame-b.png"};
    QStringList reviewPictures = reviewFileNames();
    reviewPictures.removeAll("runtime.json");
    QTest::newRow("verify") << "--verify" << "verification.json" << false << 1
                            << "cannot write verification.json" + failed << frames;
    QTest::newRow("verify, append-only folder")
        << "--verify" << "verification.json" << true << 1 << "cannot write verification.json" + failed + emptied
        << verifyFileNames();
    QTest::newRow("review") << "--vexdocs-review" << "runtime.json" << false << 4
                            << "cannot write <review>/runtime.json" + failed << reviewPictures;
    QTest::newRow("snapshot") << "--snapshot" << snapshotName(1) << false << 1
                              << "cannot write " + snapshotName(1) + failed << QStringList();
    QTest::newRow("snapshot, append-only folder") << "--snapshot" << snapshotName(1) << true << 1
                                                  << "cannot write " + snapshotName(1) + failed + emptied
                                                  << QStringList{snapshotName(1)};
}

// The disk does not take the folder's entry as the report, or the snapshot's
// picture, takes its name: the run fails, and no file under that name claims
// success, since after a power cut it might not be there. What else the run
// wrote stays.
void tst_HostileOutputs::folderSyncFailsOnceReportIsNamed()
{
    QFETCH(QString, mode);
    QFETCH(QString, name);
    QFETCH(bool, appendOnly);
    QFETCH(int, exitCode);
    QFETCH(QString, line);
    QFETCH(QStringList, left);

    QTemporaryDir cwd;
    QVERIFY(cwd.isValid());
    const QString path = QFileInfo(cwd.path()).canonicalFilePath();
    const bool review = mode == "--vexdocs-review";
    const QDir folder(review ? QDir(path).filePath("vexdocs-review") : path);
    QVERIFY(folder.mkpath("."));
    std::unique_ptr<AppendOnlyFolder> appendOnlyFolder;
    if (appendOnly) {
        appendOnlyFolder = std::make_unique<AppendOnlyFolder>(folder.path());
        if (!appendOnlyFolder->problem().isEmpty())
            QSKIP(qPrintable(appendOnlyFolder->problem()));
    }

    ChildProcess process;
    startLauncher(process, {mode}, syncFaultEnvironment(offscreenEnvironment(), name), path,
                  QProcess::SeparateChannels);
    const RunOutcome outcome = outcomeOf(process);
    QVERIFY2(outcome.exitCode == exitCode, qPrintable(outcome.describe()));
    QCOMPARE(outcome.lines, QStringList{"corvane-launcher: " + QString(line).replace("<review>", folder.path())});

    QCOMPARE(filesIn(folder.path()), left);
    QStringList whole = left;
    if (whole.removeAll(name) > 0)
        QCOMPARE(readFile(folder.filePath(name)), QByteArray());
    checkWritten(folder, whole);
    if (mode != "--snapshot" || appendOnly)
        return;
    // The name is free again for the next run.
    ChildProcess next;
    startLauncher(next, {mode}, offscreenEnvironment(), path, QProcess::SeparateChannels);
    QVERIFY2(outcomeOf(next).exitCode == 0, "the next snapshot failed");
    QCOMPARE(filesIn(path), QStringList{snapshotName(1)});
    checkWritten(folder, {snapshotName(1)});
}

void tst_HostileOutputs::fileSizeLimit_data()
{
    QTest::addColumn<QString>("mode");
    // An earlier frame of 32 KiB that anyone may write, in a folder that the
    // launcher may not write: it is to be written in place.
    QTest::addColumn<bool>("readOnlyWithEarlierFrame");
    QTest::addColumn<int>("exitCode");
    // "<cwd>" stands for the working folder.
    QTest::addColumn<QString>("line");

    const QString tooLarge = qt_error_string(EFBIG);
    QTest::newRow("verify") << "--verify" << false << 1 << "cannot write verify-frame-a.png: " + tooLarge;
    QTest::newRow("snapshot") << "--snapshot" << false << 1 << "cannot save a snapshot in <cwd>: " + tooLarge;
    QTest::newRow("review") << "--vexdocs-review" << false << 3
                            << "cannot write <cwd>/vexdocs-review/frame-000.png: " + tooLarge;
    QTest::newRow("verify, read-only folder, earlier frame")
        << "--verify" << true << 1 << "cannot write verify-frame-a.png: " + tooLarge;
}

// A shell's file-size limit below a frame's size: the first write past it
// fails the run, which says so, instead of SIGXFSZ killing the launcher with
// a file cut off at the limit; an earlier frame is not touched.
void tst_HostileOutputs::fileSizeLimit()
{
    QFETCH(QString, mode);
    QFETCH(bool, readOnlyWithEarlierFrame);
    QFETCH(int, exitCode);
    QFETCH(QString, line);
    if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
        QSKIP("there is no prlimit to set the launcher's file-size limit");
    if (readOnlyWithEarlierFrame && cannotRunAsUserStoppedByModes())
        QSKIP("root is not stopped by permission bits, and there is no setpriv to run the launcher as another user");

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString cwd = QFileInfo(folder.path()).canonicalFilePath();
    const QString earlierFrame = QDir(cwd).filePath("verify-frame-a.png");
    const QByteArray earlier = filler(32 << 10);
    QStringList command{launcherPath(), mode};
    if (readOnlyWithEarlierFrame) {
        QVERIFY(writeFile(earlierFrame, earlier));
        QVERIFY(setPermissions(earlierFrame, 0666));
        QVERIFY(setPermissions(cwd, 0555));
        command = asUserStoppedByModes(command);
    }
    const auto restore = qScopeGuard([&cwd] { setPermissions(cwd, 0755); });

    // 200 KiB, well below a frame of 960 × 640 and well above what the
    // libraries write as the program starts. prlimit runs the command in its
    // own process, which the test's tie follows.
    ChildProcess process;
    process.setProgram(QStringLiteral("prlimit"));
    process.setArguments(QStringList{"--fsize=204800"} + command);
    process.setProcessEnvironment(offscreenEnvironment());
    process.setWorkingDirectory(cwd);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    const RunOutcome outcome = outcomeOf(process);
    QVERIFY2(outcome.exitCode == exitCode, qPrintable(outcome.describe()));
    QCOMPARE(outcome.lines, QStringList{"corvane-launcher: " + QString(line).replace("<cwd>", cwd)});

    // No temporary file, nothing cut off; the earlier frame as it was.
    if (readOnlyWithEarlierFrame) {
        QCOMPARE(filesIn(cwd), QStringList{"verify-frame-a.png"});
        QCOMPARE(readFile(earlierFrame), earlier);
    } else {
        QCOMPARE(filesBelow(cwd), mode == "--vexdocs-review" ? QStringList{"vexdocs-review"} : QStringList());
    }
}

QTEST_GUILESS_MAIN(tst_HostileOutputs)
#include "tst_hostileoutputs.moc"
