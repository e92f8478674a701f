#include "ceilings.h"
#include "childprocess.h"
#include "filetrace.h"
#include "launcherprocess.h"
#include "outputfiles.h"
#include "review/verification.h"
#include "testfiles.h"

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The scripted modes of the real program on the file systems and folder names
// that people have: a FAT stick, a read-only mount, a folder deep enough to
// brush PATH_MAX, names with odd bytes, folders that refuse the run.
namespace {

const QByteArray TakenBytes = "not a picture of this program\n";
const QByteArray EarlierBytes = "an earlier run's file\n";
const QString LinePrefix = QStringLiteral("corvane-launcher: ");

// Every path that a finished review leaves below the working folder.
QStringList reviewPaths()
{
    QStringList paths{"vexdocs-review"};
    for (const QString &name : reviewFileNames())
        paths << "vexdocs-review/" + name;
    return paths;
}

// Starts a wrapper command whose standard error the test reads, in the
// sanitizer build too, where the launcher's is otherwise the test's own.
void startCommand(ChildProcess &process, const QStringList &command, const QProcessEnvironment &environment,
                  const QString &workingFolder)
{
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingFolder);
    process.start(command.first(), command.mid(1));
}

// Ties each command the wrapper scripts start to the shell's life, as the
// shell is tied to the test's: "tied command" in the foreground, "$tie command &"
// in the background, where a function would run in a subshell of its own that
// nothing ties.
QString tieDefinitions()
{
    return QStringLiteral("tie='%1'; tied() { $tie \"$@\"; }; ").arg(parentDeathPrefix().join(QLatin1Char(' ')));
}

// A folder reached by a descriptor, for folders whose entries' paths are too
// long for the system or whose names are bytes that no locale must touch.
class OpenFolder
{
public:
    explicit OpenFolder(const QByteArray &path) : m_fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    OpenFolder(const OpenFolder &folder, const QByteArray &name)
        : m_fd(::openat(folder.m_fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    {
    }
    ~OpenFolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // Every entry, hidden ones included, sorted.
    QByteArrayList entries() const
    {
        QByteArrayList names;
        const int fd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!dir) {
            if (fd >= 0)
                ::close(fd);
            return names;
        }
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }

    QStringList names() const
    {
        QStringList decoded;
        for (const QByteArray &name : entries())
            decoded << QFile::decodeName(name);
        return decoded;
    }

    QByteArray read(const QByteArray &name) const
    {
        QByteArray bytes;
        const int fd = ::openat(m_fd, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return bytes;
        char buffer[65536];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, int(got));
        ::close(fd);
        return bytes;
    }

    // Removes the files in it, which no path can name.
    void removeFiles() const
    {
        for (const QByteArray &name : entries())
            ::unlinkat(m_fd, name.constData(), 0);
    }

private:
    int m_fd;
};

// The review's files in the folder: every one of them, whole, and nothing else.
QStringList reviewProblems(const OpenFolder &folder)
{
    if (!folder.isOpen())
        return {QStringLiteral("the review folder cannot be opened")};
    const QStringList names = folder.names();
    if (names != reviewFileNames())
        return {QStringLiteral("the review folder holds ") + names.join(QLatin1Char(' '))};
    QStringList wrong;
    for (const QString &name : names) {
        const QString problem = unexpectedContent(name, folder.read(QFile::encodeName(name)));
        if (!problem.isEmpty())
            wrong << name + ": " + problem;
    }
    return wrong;
}

QString canonicalPath(const QTemporaryDir &folder)
{
    return QFileInfo(folder.path()).canonicalFilePath();
}

// The command that runs the launcher as a user whom permission bits stop, which root is not.
QStringList asUnprivilegedUser(const QStringList &command)
{
    if (::geteuid() != 0)
        return command;
    return QStringList{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--pdeathsig", "KILL"}
        + command;
}

// Writes the files and makes the folders (paths ending in "/") below the folder.
bool prepare(const QString &folder, const QStringList &paths)
{
    for (const QString &path : paths) {
        const QString full = QDir(folder).filePath(path);
        if (path.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(full))
                return false;
            continue;
        }
        QByteArray bytes = EarlierBytes;
        if (path.endsWith(QLatin1String("verification.json")))
            bytes = verificationReport(true, true);
        else if (path.endsWith(QLatin1String("runtime.json")))
            bytes = QJsonDocument(QJsonObject{{"frames", 24}}).toJson();
        if (!QDir().mkpath(QFileInfo(full).path()) || !writeFile(full, bytes))
            return false;
    }
    return true;
}

// Every file below the folder with its bytes, to see that nothing changed.
QMap<QString, QByteArray> contentsBelow(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    for (const QString &path : filesBelow(folder))
        contents.insert(path, QFileInfo(QDir(folder).filePath(path)).isDir() ? QByteArray("<folder>")
                                                                             : readFile(QDir(folder).filePath(path)));
    return contents;
}

// A FAT volume through FUSE: fusefat mounts the image ($1) on the folder ($2)
// in the wrapper's own mount namespace, where it vanishes with the wrapper.
// Once the mount is there (up to a minute on a busy machine), the folder $3 is
// copied onto it unless that is empty. Unless $5 is empty, a file of that name
// then takes every free cluster (in large writes, then in writes of a sector:
// fusefat refuses whole a piece of a write that needs more clusters than are
// free), to be removed once the rest of the arguments (the launcher) ran in
// the folder. What they left is copied into the folder $4 unless that is
// empty, and the volume is unmounted so that the image holds it for the next
// run. The exit code is the launcher's, FolderNotPrepared when a step around
// it failed.
const char *const FatScript =
    "image=$1; mnt=$2; from=$3; to=$4; filler=$5; shift 5; "
    "$tie fusefat -f -o rw+ \"$image\" \"$mnt\" >/dev/null 2>&1 & fuse=$!; "
    "waited=0; "
    "until tied mountpoint -q \"$mnt\"; do "
    "  if ! kill -0 $fuse 2>/dev/null || [ $waited -ge 600 ]; then "
    "    echo \"fusefat did not mount $image\" >&2; exit 125; fi; "
    "  waited=$((waited + 1)); tied sleep 0.1; "
    "done; "
    "cd \"$mnt\" || exit 125; "
    "[ -z \"$from\" ] || tied cp -R \"$from/.\" . || exit 125; "
    "if [ -n \"$filler\" ]; then "
    "  tied dd if=/dev/zero of=\"$filler\" bs=64k 2>/dev/null; "
    "  tied dd if=/dev/zero of=\"$filler\" bs=512 oflag=append conv=notrunc 2>/dev/null; "
    "  if [ \"$(tied stat -f -c %a .)\" != 0 ]; then echo \"$filler left room on $image\" >&2; exit 125; fi; "
    "fi; "
    "tied \"$@\"; code=$?; "
    "[ -z \"$filler\" ] || tied rm \"$filler\" || exit 125; "
    "[ -z \"$to\" ] || tied cp -R . \"$to\" || exit 125; "
    "cd / && tied umount \"$mnt\" && wait $fuse || exit 125; "
    "exit $code";

QString mkfsFatPath()
{
    QString path = QStandardPaths::findExecutable(QStringLiteral("mkfs.fat"));
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(QStringLiteral("mkfs.fat"), {"/usr/sbin", "/sbin"});
    return path;
}

// Makes a FAT volume image of the size; empty when it was made, else why not.
QString makeFatImage(const QString &image, int kibibytes)
{
    ChildProcess mkfs;
    mkfs.setProcessChannelMode(QProcess::MergedChannels);
    mkfs.start(mkfsFatPath(), {"-C", image, QString::number(kibibytes)});
    if (!mkfs.finishesWithin(Ceiling::Step) || mkfs.exitStatus() != QProcess::NormalExit || mkfs.exitCode() != 0)
        return QStringLiteral("mkfs.fat failed: ") + QString::fromLocal8Bit(mkfs.readAll());
    return QString();
}

// A fresh FAT volume image beside its mount point, in a temporary folder.
class FatVolume
{
public:
    // What room the command finds on the volume.
    enum Room {
        AsLeft,
        // Not a cluster is free; what the volume held before is all there.
        NoneFree,
    };

    // 64 MiB by default, room for two reviews.
    explicit FatVolume(int kibibytes = 65536) : m_kibibytes(kibibytes) {}

    // Empty when the volume is ready, else why not.
    QString make(const QString &imageName = QStringLiteral("fat.img"))
    {
        m_image = m_folder.filePath(imageName);
        if (!m_folder.isValid() || !QDir(m_folder.path()).mkdir(QStringLiteral("mnt")))
            return QStringLiteral("no folder for the volume can be made");
        return makeFatImage(m_image, m_kibibytes);
    }

    QString folder() const { return m_folder.path(); }

    // The command's working folder, as it knows it.
    QString mountPoint() const { return QFileInfo(m_folder.filePath("mnt")).canonicalFilePath(); }

    // The wrapper that runs the command on the volume; see FatScript.
    QStringList command(const QString &from, const QString &to, const QStringList &launcher,
                        Room room = AsLeft) const
    {
        const QString filler = room == NoneFree ? QStringLiteral("filler") : QString();
        return privateMountPrefix()
            + QStringList{"sh", "-c", tieDefinitions() + FatScript, "sh", m_image, m_folder.filePath("mnt"),
                          from, to, filler}
            + launcher;
    }

    // Runs the mode on the volume, headless unless another environment is
    // given, and waits for it; see command.
    RunOutcome run(const QString &from, const QString &to, const QString &mode, Room room = AsLeft,
                   const QProcessEnvironment &environment = offscreenEnvironment()) const
    {
        ChildProcess process;
        startCommand(process, command(from, to, {launcherPath(), mode}, room), environment, folder());
        return outcomeOf(process);
    }

private:
    QTemporaryDir m_folder;
    QString m_image;
    int m_kibibytes;
};

// Why this machine cannot mount a FAT image through FUSE for the launcher;
// empty when it can. Found once.
QString fatMountProblem()
{
    static const QString problem = []() -> QString {
        if (QStandardPaths::findExecutable(QStringLiteral("fusefat")).isEmpty())
            return QStringLiteral("fusefat is not installed");
        if (mkfsFatPath().isEmpty())
            return QStringLiteral("mkfs.fat (dosfstools) is not installed");
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            return QStringLiteral("setpriv is missing, which ties fusefat to the test");
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            return QStringLiteral("/dev/fuse cannot be used: ") + qt_error_string(errno);
        if (privateMountPrefix().isEmpty())
            return QStringLiteral("this machine gives the tests no mount namespace of their own");
        FatVolume volume;
        const QString made = volume.make(QStringLiteral("probe.img"));
        if (!made.isEmpty())
            return made;
        ChildProcess probe;
        startCommand(probe, volume.command(QString(), QString(), {"true"}), QProcessEnvironment::systemEnvironment(),
                     QString());
        const RunOutcome outcome = outcomeOf(probe);
        if (outcome.exitCode != 0)
            return QStringLiteral("fusefat cannot mount a FAT image here: ") + outcome.describe();
        return QString();
    }();
    return problem;
}

// Mounts the folder ($1) read-only onto itself in the wrapper's own mount
// namespace and runs the rest of the arguments (the launcher) in it.
const char *const ReadOnlyBindScript =
    "folder=$1; shift; "
    "tied mount --bind \"$folder\" \"$folder\" && tied mount -o remount,bind,ro \"$folder\" "
    "&& cd \"$folder\" || exit 125; "
    "tied \"$@\"";

// A folder path of exactly the length in bytes below the base, of nested
// folders with long names.
QString nestedPath(const QString &base, int length)
{
    QString path = base;
    while (path.size() < length) {
        const int left = length - path.size();
        // One slash and a name of up to NAME_MAX letters; never a last step of a lone slash.
        const int name = left <= 256 ? left - 1 : 200;
        path += QLatin1Char('/') + QString(name, QLatin1Char('d'));
    }
    return path;
}

} // namespace

class tst_FileSystems : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void fatThroughFuse_data();
    void fatThroughFuse();
    void fullFatVolume_data();
    void fullFatVolume();
    void folderSyncFailsOnFat_data();
    void folderSyncFailsOnFat();
    void signalAsFatNameIsClaimed_data();
    void signalAsFatNameIsClaimed();
    void readOnlyMount_data();
    void readOnlyMount();
    void reviewFolderNearPathMax_data();
    void reviewFolderNearPathMax();
    void reviewFolderNameStartsWithByteOrderMark();
    void unusableReviewFolder_data();
    void unusableReviewFolder();
    void reviewPictureNotSaved_data();
    void reviewPictureNotSaved();
};

void tst_FileSystems::initTestCase()
{
    QVERIFY2(QFileInfo(launcherPath()).isExecutable(), qPrintable(launcherPath()));
}

void tst_FileSystems::fatThroughFuse_data()
{
    QTest::addColumn<QString>("mode");
    // What stands at the first picture's name before the first run: nothing, a file or a folder.
    QTest::addColumn<QString>("taken");
    QTest::addColumn<int>("runs");
    QTest::addColumn<QStringList>("files");

    // fusefat (0.1a, Debian 12, as a trace of the launcher shows) refuses hard
    // links (EPERM), unnamed files (EOPNOTSUPP), a rename that must not
    // replace (EINVAL) and modes (ENOSYS): the snapshot claims its name by
    // making it, empty and exclusively, then renames the picture over it;
    // every later run writes over the earlier run's files, whose modes cannot
    // be carried over.
    const QStringList pictures{snapshotName(1), snapshotName(2)};
    QTest::newRow("snapshot, twice") << "--snapshot" << QString() << 2 << pictures;
    QTest::newRow("snapshot, first name a file") << "--snapshot" << "file" << 1 << pictures;
    QTest::newRow("snapshot, first name a folder") << "--snapshot" << "folder" << 1 << pictures;
    QTest::newRow("verify, twice") << "--verify" << QString() << 2 << verifyFileNames();
    QTest::newRow("review, twice") << "--vexdocs-review" << QString() << 2 << reviewPaths();
}

void tst_FileSystems::fatThroughFuse()
{
    QFETCH(QString, mode);
    QFETCH(QString, taken);
    QFETCH(int, runs);
    QFETCH(QStringList, files);
    const QString problem = fatMountProblem();
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));

    FatVolume volume;
    QTemporaryDir left;
    const QString made = volume.make();
    QVERIFY2(made.isEmpty(), qPrintable(made));
    QVERIFY(left.isValid());
    const QString prepared = QDir(volume.folder()).filePath("prepared");
    QVERIFY(QDir().mkdir(prepared));
    if (taken == "file")
        QVERIFY(writeFile(QDir(prepared).filePath(snapshotName(1)), TakenBytes));
    else if (taken == "folder")
        QVERIFY(QDir(prepared).mkdir(snapshotName(1)));

    // Each run mounts the volume afresh and finds what the run before left.
    for (int run = 1; run <= runs; ++run) {
        const RunOutcome outcome =
            volume.run(run == 1 ? prepared : QString(), run == runs ? left.path() : QString(), mode);
        QVERIFY2(outcome.exitCode == 0, qPrintable(QStringLiteral("run %1: ").arg(run) + outcome.describe()));
        QCOMPARE(outcome.lines, QStringList());
    }

    // Every file is there, whole, and no hidden temporary file is left.
    QCOMPARE(filesBelow(left.path()), files);
    QStringList written = files;
    if (!taken.isEmpty()) {
        const QString first = left.filePath(snapshotName(1));
        if (taken == "file")
            QCOMPARE(readFile(first), TakenBytes);
        else
            QVERIFY(QFileInfo(first).isDir());
        written.removeOne(snapshotName(1));
    }
    written.removeAll("vexdocs-review");
    const QStringList wrong = unexpectedFiles(left.path(), written);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
}

void tst_FileSystems::fullFatVolume_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("kibibytes"); // the volume's size, small for the filler to fill it fast
    QTest::addColumn<int>("earlierRuns");
    // What the earlier runs left, all of it whole.
    QTest::addColumn<QStringList>("earlier");
    // The earlier report, which a run removes as it starts; empty for none.
    QTest::addColumn<QString>("report");
    QTest::addColumn<int>("exitCode");
    // What the launcher says, "<mnt>" standing for its working folder.
    QTest::addColumn<QString>("line");

    // fusefat refuses a write for which no cluster is free as not permitted,
    // as it would a folder's refusal: the earlier pictures, about as large as
    // the new ones, must not be written over in place.
    const QString notPermitted = qt_error_string(EPERM);
    QTest::newRow("verify") << "--verify" << 4096 << 1 << verifyFileNames() << "verification.json" << 1
                            << "cannot write verify-frame-a.png: " + notPermitted;
    // No picture of the earlier runs is to blame.
    QTest::newRow("snapshot") << "--snapshot" << 4096 << 3
                              << QStringList{snapshotName(1), snapshotName(2), snapshotName(3)} << QString() << 1
                              << "cannot save a snapshot in <mnt>: " + notPermitted;
    // A review's 26 pictures take some 16 MB.
    QTest::newRow("review") << "--vexdocs-review" << 20480 << 1 << reviewPaths() << "vexdocs-review/runtime.json" << 3
                            << "cannot write <mnt>/vexdocs-review/frame-000.png: " + notPermitted;
}

// A run on a volume that holds an earlier run's files and has not a cluster
// free fails, and leaves every earlier picture as it was.
void tst_FileSystems::fullFatVolume()
{
    QFETCH(QString, mode);
    QFETCH(int, kibibytes);
    QFETCH(int, earlierRuns);
    QFETCH(QStringList, earlier);
    QFETCH(QString, report);
    QFETCH(int, exitCode);
    QFETCH(QString, line);
    const QString problem = fatMountProblem();
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));

    // Clusters of mkfs.fat's choice, 2 KiB at these sizes. With clusters of
    // 32 KiB and one of them free (the removed report's), fusefat takes a
    // larger write whole and keeps a cluster of it: no run could tell.
    FatVolume volume(kibibytes);
    QTemporaryDir earlierLeft;
    QTemporaryDir left;
    const QString made = volume.make();
    QVERIFY2(made.isEmpty(), qPrintable(made));
    QVERIFY(earlierLeft.isValid());
    QVERIFY(left.isValid());

    for (int run = 1; run <= earlierRuns; ++run) {
        const RunOutcome outcome = volume.run(QString(), run == earlierRuns ? earlierLeft.path() : QString(), mode);
        QVERIFY2(outcome.exitCode == 0, qPrintable(QStringLiteral("earlier run %1: ").arg(run) + outcome.describe()));
        QCOMPARE(outcome.lines, QStringList());
    }
    QCOMPARE(filesBelow(earlierLeft.path()), earlier);
    earlier.removeAll("vexdocs-review");
    const QStringList wrong = unexpectedFiles(earlierLeft.path(), earlier);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));

    const RunOutcome outcome = volume.run(QString(), left.path(), mode, FatVolume::NoneFree);
    QVERIFY2(outcome.exitCode != FolderNotPrepared, qPrintable(outcome.describe()));

    // Every earlier picture is there as it was, with no hidden temporary file
    // beside it, and no report claims that the run passed. Seen first: a run
    // that wrote over the pictures may even have claimed success.
    QMap<QString, QByteArray> expected = contentsBelow(earlierLeft.path());
    if (!report.isEmpty())
        expected.remove(report);
    const QMap<QString, QByteArray> found = contentsBelow(left.path());
    QStringList changed;
    for (auto file = expected.cbegin(); file != expected.cend(); ++file) {
        const QByteArray now = found.value(file.key());
        if (now != file.value())
            changed << QStringLiteral("%1: %2 bytes, %3 before").arg(file.key()).arg(now.size()).arg(file->size());
    }
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join('\n')));
    QCOMPARE(found.keys().join(' '), expected.keys().join(' '));

    QVERIFY2(outcome.exitCode == exitCode, qPrintable(outcome.describe()));
    QCOMPARE(outcome.lines, QStringList{LinePrefix + QString(line).replace("<mnt>", volume.mountPoint())});
}

void tst_FileSystems::folderSyncFailsOnFat_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("left");

    // The snapshot claims its name empty, then renames the picture over it.
    QTest::newRow("snapshot") << "--snapshot" << snapshotName(1) << QStringList();
    QTest::newRow("verify") << "--verify" << "verification.json"
                            << QStringList{"verify-frame-a.png", "verify-frame-b.png"};
}

// The disk does not take the folder's entry as the report or the snapshot's
// picture takes its name on FAT: the name goes again, however it was claimed.
void tst_FileSystems::folderSyncFailsOnFat()
{
    QFETCH(QString, mode);
    QFETCH(QString, name);
    QFETCH(QStringList, left);
    const QString problem = fatMountProblem();
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));

    FatVolume volume;
    QTemporaryDir copied;
    const QString made = volume.make();
    QVERIFY2(made.isEmpty(), qPrintable(made));
    QVERIFY(copied.isValid());

    const RunOutcome outcome = volume.run(QString(), copied.path(), mode, FatVolume::AsLeft,
                                          syncFaultEnvironment(offscreenEnvironment(), name));
    QVERIFY2(outcome.exitCode == 1, qPrintable(outcome.describe()));
    QCOMPARE(outcome.lines, QStringList{LinePrefix + "cannot write " + name + ": " + qt_error_string(EIO)});
    QCOMPARE(filesBelow(copied.path()), left);
    const QStringList wrong = unexpectedFiles(copied.path(), left);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
}

void tst_FileSystems::signalAsFatNameIsClaimed_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// Where the snapshot claims its name by making it empty first, a signal that
// asks the program to end waits until the whole picture has taken the empty
// file's place: the name never stays empty, and no temporary file is left.
void tst_FileSystems::signalAsFatNameIsClaimed()
{
    QFETCH(int, signalNumber);
    const QString problem = fatMountProblem();
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));
    if (!straceWorks())
        QSKIP("strace cannot follow a process here: the signal cannot be timed");

    FatVolume volume;
    QTemporaryDir left;
    const QString made = volume.make();
    QVERIFY2(made.isEmpty(), qPrintable(made));
    QVERIFY(left.isValid());

    // strace sends the signal as the launcher makes the name, and ends with
    // the launcher's own fate.
    const QStringList launcher = QStringList{"strace", "-f", "-qq", "-o", "/dev/null", "-P", snapshotName(1), "-e",
                                             "trace=openat", "-e",
                                             QStringLiteral("inject=openat:signal=%1:when=1").arg(signalNumber)}
        + parentDeathPrefix() + QStringList{launcherPath(), "--snapshot"};
    ChildProcess process;
    startCommand(process, volume.command(QString(), left.path(), launcher), tracedEnvironment(offscreenEnvironment()),
                 volume.folder());
    const RunOutcome outcome = outcomeOf(process);
    QVERIFY2(outcome.exitCode == 128 + signalNumber, qPrintable(outcome.describe()));

    QCOMPARE(filesBelow(left.path()), QStringList{snapshotName(1)});
    const QStringList wrong = unexpectedFiles(left.path(), {snapshotName(1)});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
}

void tst_FileSystems::readOnlyMount_data()
{
    QTest::addColumn<QString>("mode");
    // Files and folders (ending in "/") in the working folder before the run.
    QTest::addColumn<QStringList>("earlier");
    QTest::addColumn<int>("exitCode");
    // What the launcher says, "<cwd>" standing for the working folder.
    QTest::addColumn<QStringList>("lines");

    const QString readOnly = qt_error_string(EROFS);
    const QString review = QStringLiteral("<cwd>/vexdocs-review");
    const auto cannotWrite = [&readOnly](const QString &path) { return "cannot write " + path + ": " + readOnly; };
    const auto cannotDiscard = [&readOnly](const QString &path) {
        return "cannot remove or empty the earlier report " + path + ": " + readOnly;
    };

    QTest::newRow("verify") << "--verify" << QStringList() << 1 << QStringList{cannotWrite("verify-frame-a.png")};
    QTest::newRow("snapshot") << "--snapshot" << QStringList() << 1
                              << QStringList{"cannot save a snapshot in <cwd>: " + readOnly};
    QTest::newRow("review, folder not there")
        << "--vexdocs-review" << QStringList() << 3
        << QStringList{"the review folder cannot be used: " + review + ": " + readOnly};
    QTest::newRow("review, folder there") << "--vexdocs-review" << QStringList{"vexdocs-review/"} << 3
                                          << QStringList{cannotWrite(review + "/frame-000.png")};
    // An earlier report that claims success cannot be taken away on such a
    // mount: the run says so, besides why it failed.
    QTest::newRow("verify, earlier passing run")
        << "--verify" << verifyFileNames() << 1
        << QStringList{cannotDiscard("verification.json"), cannotWrite("verify-frame-a.png")};
    QTest::newRow("review, earlier run")
        << "--vexdocs-review" << QStringList{"vexdocs-review/frame-000.png", "vexdocs-review/runtime.json"} << 3
        << QStringList{cannotDiscard(review + "/runtime.json"), cannotWrite(review + "/frame-000.png")};
}

void tst_FileSystems::readOnlyMount()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, earlier);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    if (privateMountPrefix().isEmpty())
        QSKIP("this machine gives the tests no mount namespace of their own");

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString cwd = canonicalPath(folder);
    QVERIFY(prepare(cwd, earlier));
    const QMap<QString, QByteArray> before = contentsBelow(cwd);

    ChildProcess process;
    const QStringList script{"sh", "-c", tieDefinitions() + ReadOnlyBindScript, "sh", cwd};
    startCommand(process, privateMountPrefix() + script + QStringList{launcherPath(), mode}, offscreenEnvironment(),
                 cwd);
    const RunOutcome outcome = outcomeOf(process);
    QVERIFY2(outcome.exitCode == exitCode, qPrintable(outcome.describe()));
    QStringList expected;
    for (const QString &line : lines)
        expected << LinePrefix + QString(line).replace("<cwd>", cwd);
    QCOMPARE(outcome.lines, expected);
    QCOMPARE(contentsBelow(cwd), before);
}

void tst_FileSystems::reviewFolderNearPathMax_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("runs");

    // At 4067 bytes each output's path fits in PATH_MAX, but not the hidden
    // temporary name beside it; at 4081 the frames' paths are as long as a
    // path may be, and the icon's is past it. Only names relative to the
    // folder reach them.
    QTest::newRow("4067 bytes, made by the review") << 4067 << false << 1;
    QTest::newRow("4081 bytes") << 4081 << true << 1;
    QTest::newRow("4081 bytes, over an earlier review") << 4081 << true << 2;
}

void tst_FileSystems::reviewFolderNearPathMax()
{
    QFETCH(int, length);
    QFETCH(bool, exists);
    QFETCH(int, runs);

    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString output = nestedPath(canonicalPath(base), length);
    QCOMPARE(QFile::encodeName(output).size(), length);
    QVERIFY(QDir().mkpath(exists ? output : QFileInfo(output).path()));
    // Qt's removal of the temporary folder cannot name the files in it.
    const auto removeOutputs = qScopeGuard([&output] { OpenFolder(QFile::encodeName(output)).removeFiles(); });

    QProcessEnvironment environment = offscreenEnvironment();
    environment.insert("VEXDOCS_REVIEW_OUTPUT", output);
    for (int run = 1; run <= runs; ++run) {
        ChildProcess process;
        startLauncher(process, {"--vexdocs-review"}, environment, base.path(), QProcess::SeparateChannels);
        const RunOutcome outcome = outcomeOf(process);
        QVERIFY2(outcome.exitCode == 0, qPrintable(QStringLiteral("run %1: ").arg(run) + outcome.describe()));
        QCOMPARE(outcome.lines, QStringList());
    }
    const QStringList problems = reviewProblems(OpenFolder(QFile::encodeName(output)));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

void tst_FileSystems::reviewFolderNameStartsWithByteOrderMark()
{
    QTemporaryDir cwd;
    QVERIFY(cwd.isValid());
    // Decoded as text with a byte-order mark, the name would lose its first
    // character, and the files would land in "out". The shell sets the
    // variable's bytes, which the test's own locale might not encode.
    QProcessEnvironment environment = offscreenEnvironment();
    environment.insert("LC_ALL", "C.UTF-8");
    ChildProcess process;
    startCommand(process,
                 QStringList{"sh", "-c",
                             "VEXDOCS_REVIEW_OUTPUT=$(printf '\\357\\273\\277out') && export VEXDOCS_REVIEW_OUTPUT "
                             "&& exec \"$@\"",
                             "sh"}
                     + parentDeathPrefix() + QStringList{launcherPath(), "--vexdocs-review"},
                 environment, cwd.path());
    const RunOutcome outcome = outcomeOf(process);
    QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.describe()));
    QCOMPARE(outcome.lines, QStringList());

    const OpenFolder folder(QFile::encodeName(cwd.path()));
    const QByteArray name = "\xEF\xBB\xBFout";
    QCOMPARE(folder.entries(), QByteArrayList{name});
    const QStringList problems = reviewProblems(OpenFolder(folder, name));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

void tst_FileSystems::unusableReviewFolder_data()
{
    QTest::addColumn<QStringList>("earlier");
    QTest::addColumn<QString>("locked"); // a folder nobody may write in, or empty
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("line");

    const QString refused = QStringLiteral("the review folder cannot be used: ");
    const QString longName(300, QLatin1Char('n'));
    QTest::newRow("names a file") << QStringList{"taken"} << QString() << "taken"
                                  << refused + "taken: " + qt_error_string(ENOTDIR);
    // The name's line break shows as "\n": whatever reads standard error line
    // by line still gets the whole problem.
    QTest::newRow("name with a line break names a file")
        << QStringList{"out\nput"} << QString() << "out\nput" << refused + "out\\nput: " + qt_error_string(ENOTDIR);
    QTest::newRow("name of 300 bytes") << QStringList() << QString() << longName + "/out"
                                       << refused + longName + "/out: " + qt_error_string(ENAMETOOLONG);
    QTest::newRow("below a folder that may not be written")
        << QStringList{"locked/"} << "locked" << "locked/out" << refused + "locked/out: " + qt_error_string(EACCES);
    // The folder itself is fine; its first file is refused.
    QTest::newRow("folder that may not be written") << QStringList{"shut/"} << "shut" << "shut"
                                                    << "cannot write shut/frame-000.png: " + qt_error_string(EACCES);
}

void tst_FileSystems::unusableReviewFolder()
{
    QFETCH(QStringList, earlier);
    QFETCH(QString, locked);
    QFETCH(QString, output);
    QFETCH(QString, line);
    if (!locked.isEmpty() && ::geteuid() == 0 && QStandardPaths::findExecutable("setpriv").isEmpty())
        QSKIP("root is not stopped by permission bits, and there is no setpriv to run the launcher as another user");

    QTemporaryDir cwd;
    QVERIFY(cwd.isValid());
    QVERIFY(prepare(cwd.path(), earlier));
    // Another user may enter the working folder, but not write in the locked one.
    QVERIFY(setPermissions(cwd.path(), 0755));
    if (!locked.isEmpty())
        QVERIFY(setPermissions(cwd.filePath(locked), 0555));
    const QMap<QString, QByteArray> before = contentsBelow(cwd.path());
    const bool rootFolderExisted = QFileInfo::exists("/vexdocs-review");

    QStringList command = parentDeathPrefix() + QStringList{launcherPath(), "--vexdocs-review"};
    if (!locked.isEmpty())
        command = asUnprivilegedUser(command);
    QProcessEnvironment environment = offscreenEnvironment();
    environment.insert("VEXDOCS_REVIEW_OUTPUT", output);
    ChildProcess process;
    startCommand(process, command, environment, cwd.path());
    const RunOutcome outcome = outcomeOf(process);
    QVERIFY2(outcome.exitCode == 3, qPrintable(outcome.describe()));
    QCOMPARE(outcome.lines, QStringList{LinePrefix + line});
    // Nothing was written, neither there nor at a default folder.
    QCOMPARE(contentsBelow(cwd.path()), before);
    if (!rootFolderExisted)
        QVERIFY(!QFileInfo::exists("/vexdocs-review"));
}

void tst_FileSystems::reviewPictureNotSaved_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("error");
    QTest::addColumn<QStringList>("files");

    const QStringList beforeIcon = frameFileNames(24) << "snapshot.png";
    // The first frame is saved, then its copy.
    QTest::newRow("folder at snapshot.png") << "folder" << "snapshot.png" << EISDIR
                                            << QStringList{"frame-000.png", "snapshot.png"};
    QTest::newRow("folder at window-icon.png") << "folder" << "window-icon.png" << EISDIR
                                               << (QStringList(beforeIcon) << "window-icon.png");
    QTest::newRow("disk full at window-icon.png") << "full disk" << "window-icon.png" << ENOSPC << beforeIcon;
}

void tst_FileSystems::reviewPictureNotSaved()
{
    QFETCH(QString, cause);
    QFETCH(QString, name);
    QFETCH(int, error);
    QFETCH(QStringList, files);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString cwd = canonicalPath(folder);
    const QDir review(QDir(cwd).filePath("vexdocs-review"));
    QVERIFY(review.mkpath("."));
    ChildProcess process;
    if (cause == "folder") {
        QVERIFY(review.mkdir(name));
        startLauncher(process, {"--vexdocs-review"}, offscreenEnvironment(), cwd, QProcess::SeparateChannels);
    } else {
        if (!straceWorks())
            QSKIP("strace cannot follow a process here: the full disk cannot be timed");
        // The complete picture is refused its name as a full disk refuses a
        // new entry in a folder.
        startCommand(process,
                     faultInjectingPrefix({"renameat:error=ENOSPC"}, {name})
                         + QStringList{launcherPath(), "--vexdocs-review"},
                     tracedEnvironment(offscreenEnvironment()), cwd);
    }
    const RunOutcome outcome = outcomeOf(process);
    QVERIFY2(outcome.exitCode == 3, qPrintable(outcome.describe()));
    QCOMPARE(outcome.lines,
             QStringList{LinePrefix + "cannot write " + review.filePath(name) + ": " + qt_error_string(error)});

    // What was saved before is whole; no report, no hidden temporary file.
    files.sort();
    QCOMPARE(filesIn(review.path()), files);
    if (cause == "folder") {
        QCOMPARE(filesIn(review.filePath(name)), QStringList());
        files.removeOne(name);
    }
    const QStringList wrong = unexpectedFiles(review.path(), files);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
}

QTEST_GUILESS_MAIN(tst_FileSystems)
#include "tst_filesystems.moc"
