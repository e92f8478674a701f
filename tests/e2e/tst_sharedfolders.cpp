#include "ceilings.h"
#include "childprocess.h"
#include "filetrace.h"
#include "launcherprocess.h"
#include "outputfiles.h"
#include "review/verification.h"
#include "testfiles.h"

#include <QtTest>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray EarlierBytes = "an earlier run's file\n";
const QByteArray OutsideBytes = "a file in another folder\n";
const QByteArray EarlierRuntimeReport = "{\n    \"frames\": 24\n}\n";

// Stands for the review folder in the expected lines of a table, which is
// made only when the row runs.
const QString ReviewFolderMark = QStringLiteral("<review folder>");
const QString WorkingFolderMark = QStringLiteral("<working folder>");

QString reportName(const QString &mode)
{
    return mode == "--vexdocs-review" ? QStringLiteral("runtime.json") : QStringLiteral("verification.json");
}

QStringList outputNames(const QString &mode)
{
    return mode == "--vexdocs-review" ? reviewFileNames() : verifyFileNames();
}

struct stat statusOf(const QString &path)
{
    struct stat status = {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

bool makeFolder(const QString &path, mode_t mode)
{
    return QDir().mkpath(path) && setPermissions(path, mode);
}

// Earlier outputs that anyone may write, as a shared folder holds them.
bool writeEarlierFiles(const QString &folder, const QStringList &names, const QByteArray &bytes)
{
    for (const QString &name : names) {
        const QString path = QDir(folder).filePath(name);
        if (!writeFile(path, bytes) || !setPermissions(path, 0666))
            return false;
    }
    return true;
}

// Every entry below the folder but outside the one given, with the bytes of
// each file: what a run must leave as it was.
QMap<QString, QByteArray> entriesOutside(const QString &base, const QString &excluded)
{
    QMap<QString, QByteArray> entries;
    const QString excludedPrefix = QDir(base).relativeFilePath(excluded) + '/';
    for (const QString &entry : filesBelow(base)) {
        if (entry.startsWith(excludedPrefix))
            continue;
        const QString path = QDir(base).filePath(entry);
        entries.insert(entry, QFileInfo(path).isDir() ? QByteArray("(folder)") : readFile(path));
    }
    return entries;
}

// Root passes every permission check: the launcher runs as "nobody" then, and
// as the test's own user otherwise.
bool launcherIsAnotherUser()
{
    return ::geteuid() == 0;
}

// A temporary folder that every user may enter, so that the launcher may run
// as another user in the folders made below it. It goes whole, whatever modes
// the test gave those folders.
class EnterableTemporaryDir : public QTemporaryDir
{
public:
    EnterableTemporaryDir()
        : m_enterable(isValid() && setPermissions(path(), 0755))
    {
    }

    ~EnterableTemporaryDir()
    {
        QDirIterator it(path(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            setPermissions(it.next(), 0755);
    }

    bool isEnterable() const { return m_enterable; }

private:
    bool m_enterable;
};

// Why a check cannot run, or null when it can: root needs setpriv to run the
// launcher as another user.
const char *launcherUserMissing()
{
    if (launcherIsAnotherUser() && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        return "root passes every permission check, and there is no setpriv to run the launcher as another user";
    return nullptr;
}

QStringList asLauncherUser(const QStringList &command)
{
    if (!launcherIsAnotherUser())
        return command;
    return QStringList{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--pdeathsig", "KILL"}
        + command;
}

// Runs the mode as the launcher's user and waits for it to end. Its lines are
// checked, so standard error is read here in the sanitizer build too: a
// finding there ends the launcher with an exit code that no row expects, and
// the failed check shows what it wrote.
RunOutcome runAsLauncherUser(const QString &mode, const QString &workingFolder,
                             const QProcessEnvironment &environment)
{
    const QStringList command = asLauncherUser({launcherPath(), mode});
    ChildProcess process;
    process.setProgram(command.first());
    process.setArguments(command.mid(1));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingFolder);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    return outcomeOf(process);
}

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;

// What a test volume's wrapper writes between its listings of the volume.
const QString ListingsApart = QStringLiteral("--");

// Mounts a volume of the test's own on the folder ($3) in the wrapper's own
// mount namespace, so that it vanishes with the wrapper: a tmpfs of the size
// ($2) or, given a mkfs ($1), that file system on an image of the size beside
// the folder, through a loop device, which alone holds the image once mounted
// (a test killed leaves none behind). The volume gets a copy of the folder $4,
// where each of the names in $8 must still have holes. Unless $7 is empty, a
// filler takes all free room but that many bytes, held by a gap file until
// the filler met a full disk; a sync follows each, as btrfs counts its room
// only once the data are on the disk. The top folder gets the mode $6, and
// the rest of the arguments (the launcher, tied to the wrapper as the wrapper
// is to the test) run in it. The volume's entries are listed with their inode
// numbers before the filler and after the run, and what the run left is
// copied into the folder $5. The exit code is the launcher's, or
// FolderNotPrepared when a step before it failed.
const char *const VolumeScript =
    "mkfs=$1; size=$2; folder=$3; from=$4; copy=$5; mode=$6; room=$7; sparse=$8; shift 8; "
    "if [ -z \"$mkfs\" ]; then %1 mount -t tmpfs -o size=$size,mode=0755 corvane-test \"$folder\"; "
    "else %1 truncate -s $size \"$folder.img\" && %1 \"$mkfs\" -q \"$folder.img\" >/dev/null "
    "&& %1 mount -o loop \"$folder.img\" \"$folder\" && rm \"$folder.img\"; fi && cd \"$folder\" || exit 125; "
    "%1 cp -a \"$from/.\" . || exit 125; "
    "for name in $sparse; do [ $(($(stat -c '%b*%B' \"$name\"))) -lt $(stat -c %s \"$name\") ] "
    "|| { echo \"$name has no holes on the volume\" >&2; exit 125; }; done; "
    "ls -Ai1; echo %2; "
    "if [ -n \"$room\" ]; then "
    "{ [ $room -eq 0 ] || %1 head -c $room /dev/zero >gap; } || exit 125; "
    "%1 dd if=/dev/zero of=filler bs=64k 2>/dev/null; %1 sync -f .; "
    "%1 dd if=/dev/zero of=filler bs=4k oflag=append conv=notrunc 2>/dev/null; "
    "rm -f gap && %1 sync -f . && [ -s filler ] || exit 125; "
    "[ $room -eq 0 ] || [ $(stat -f -c %a .) -gt 0 ] || { echo 'the gap left no room' >&2; exit 125; }; "
    "fi; "
    "chmod $mode . || exit 125; "
    "\"$@\"; code=$?; rm -f filler; ls -Ai1; %1 cp -a . \"$copy\"; exit $code";

// A volume of the test's own for one run of the launcher, made by VolumeScript.
struct TestVolume
{
    // Empty for a tmpfs.
    QString mkfs;
    qint64 size = MiB;
    uint folderMode = 0755;
    // The free bytes that a filler leaves; none is written when negative.
    qint64 room = -1;
    // Earlier files that must keep their holes on the volume.
    QStringList sparse;
    // What strace makes the system answer the launcher (inject=...) on the
    // volume's frame A; none, and no strace, when empty.
    QStringList faults;
};

// The folders of a run on a volume of the test's own, in a temporary folder
// that every user may enter: the earlier files that the volume gets, its
// mount point, and the copy of what the run left there.
struct VolumeFolders
{
    EnterableTemporaryDir base;
    const QString prepared = base.filePath("prepared");
    const QString mountPoint = base.filePath("mounted");
    const QString left = base.filePath("left");

    bool make() const
    {
        return base.isEnterable() && makeFolder(prepared, 0755) && makeFolder(mountPoint, 0755)
            && makeFolder(left, 0700);
    }
};

// Starts the mode on the volume as the launcher's user; the volume gets the
// prepared files, and what the run left there is copied into the folder left.
RunOutcome runOnVolume(ChildProcess &process, const TestVolume &volume, const VolumeFolders &folders,
                       const QString &mode, const QProcessEnvironment &environment)
{
    const QString script = QString::fromLatin1(VolumeScript).arg(parentDeathPrefix().join(' '), ListingsApart);
    QStringList launcher{launcherPath(), mode};
    if (!volume.faults.isEmpty()) {
        launcher = faultInjectingPrefix(volume.faults,
                                        {"verify-frame-a.png", QDir(folders.mountPoint).filePath("verify-frame-a.png")})
            + launcher;
    }
    const QStringList command =
        QStringList{"unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", volume.mkfs,
                    QString::number(volume.size), folders.mountPoint, folders.prepared, folders.left,
                    QString::number(volume.folderMode, 8),
                    volume.room < 0 ? QString() : QString::number(volume.room), volume.sparse.join(' ')}
        + asLauncherUser(launcher);
    process.setProgram(command.first());
    process.setArguments(command.mid(1));
    process.setProcessEnvironment(volume.faults.isEmpty() ? environment : tracedEnvironment(environment));
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    return outcomeOf(process);
}

// The volume's entries, each name with its inode number, as the wrapper
// listed them before and after the run.
struct VolumeEntries
{
    QMap<QString, QString> before;
    QMap<QString, QString> after;
};

VolumeEntries volumeEntries(QProcess &process)
{
    VolumeEntries entries;
    QMap<QString, QString> *listing = &entries.before;
    const QString listed = QString::fromLocal8Bit(process.readAllStandardOutput());
    for (const QString &line : listed.split('\n', Qt::SkipEmptyParts)) {
        if (line == ListingsApart) {
            listing = &entries.after;
            continue;
        }
        const QString entry = line.trimmed();
        listing->insert(entry.section(' ', 1), entry.section(' ', 0, 0));
    }
    return entries;
}

QString mkfsBtrfsPath()
{
    QString path = QStandardPaths::findExecutable(QStringLiteral("mkfs.btrfs"));
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(QStringLiteral("mkfs.btrfs"), {"/usr/sbin", "/sbin"});
    return path;
}

// Why the launcher cannot be given a btrfs volume here; empty when it can.
QString btrfsMissing()
{
    if (mkfsBtrfsPath().isEmpty())
        return QStringLiteral("mkfs.btrfs (btrfs-progs) is not installed");
    if (::access("/dev/loop-control", R_OK | W_OK) != 0)
        return QStringLiteral("no loop device can be had: /dev/loop-control: ") + qt_error_string(errno);
    if (!readFile(QStringLiteral("/proc/filesystems")).contains("\tbtrfs\n"))
        return QStringLiteral("the kernel has no btrfs");
    return QString();
}

// An earlier picture of the length whose first bytes (data of them) repeat
// EarlierBytes; the rest is zeros, which writeEarlierPictures leaves as a hole.
QByteArray earlierPicture(qint64 length, qint64 data)
{
    QByteArray bytes = EarlierBytes.repeated(int(data / EarlierBytes.size()) + 1).left(int(data));
    return bytes + QByteArray(int(length - data), '\0');
}

// Earlier pictures open to all, as earlierPicture gives them, their holes made by growing the file.
bool writeEarlierPictures(const QString &folder, const QStringList &names, qint64 length, qint64 data)
{
    for (const QString &name : names) {
        const QString path = QDir(folder).filePath(name);
        QFile file(path);
        if (!writeFile(path, earlierPicture(data, data)) || !file.resize(length) || !setPermissions(path, 0666))
            return false;
    }
    return true;
}

// Which bytes differ from the earlier ones, by offset; empty when none do.
QString changeFrom(const QByteArray &earlier, const QByteArray &bytes)
{
    if (bytes == earlier)
        return QString();
    const int common = qMin(bytes.size(), earlier.size());
    int first = 0;
    while (first < common && bytes.at(first) == earlier.at(first))
        ++first;
    // A length that changed changed the end too.
    int last = qMax(bytes.size(), earlier.size()) - 1;
    while (bytes.size() == earlier.size() && last > first && bytes.at(last) == earlier.at(last))
        --last;
    return QStringLiteral("bytes %1 to %2 of %3 changed (%4 before)")
        .arg(first)
        .arg(last)
        .arg(bytes.size())
        .arg(earlier.size());
}

// The size of the larger frame of a verification, as a run in a fresh folder
// writes it; 0 when the run failed.
qint64 largestVerifyFrame()
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return 0;
    ChildProcess process;
    startLauncher(process, {"--verify"}, offscreenEnvironment(), folder.path(), QProcess::SeparateChannels);
    if (outcomeOf(process).exitCode != 0)
        return 0;
    return qMax(QFileInfo(folder.filePath("verify-frame-a.png")).size(),
                QFileInfo(folder.filePath("verify-frame-b.png")).size());
}

QStringList withLauncherName(const QStringList &lines, const QString &workingFolder, const QString &reviewFolder)
{
    QStringList named;
    for (QString line : lines) {
        line.replace(ReviewFolderMark, reviewFolder).replace(WorkingFolderMark, workingFolder);
        named << QStringLiteral("corvane-launcher: ") + line;
    }
    return named;
}

} // namespace

class tst_SharedFolders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void stickyFolderWithOthersFiles_data();
    void stickyFolderWithOthersFiles();
    void ownCopyMakesRoomInStickyFolder();
    void hardLinkIsNotWrittenInPlace_data();
    void hardLinkIsNotWrittenInPlace();
    void fullDiskKeepsEarlierFiles_data();
    void fullDiskKeepsEarlierFiles();
    void modeBitsCarryOver_data();
    void modeBitsCarryOver();
    void staleReportThatCannotBeRemoved_data();
    void staleReportThatCannotBeRemoved();
    void folderNoOneMayWrite_data();
    void folderNoOneMayWrite();
    void appendOnlyFolder_data();
    void appendOnlyFolder();
    void folderThatMayOnlyBeSearched_data();
    void folderThatMayOnlyBeSearched();
};

void tst_SharedFolders::initTestCase()
{
    QVERIFY2(QFileInfo(launcherPath()).isExecutable(), qPrintable(launcherPath()));
}

void tst_SharedFolders::stickyFolderWithOthersFiles_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("place");

    QTest::newRow("verify, working folder") << "--verify" << "working folder";
    QTest::newRow("review, VEXDOCS_REVIEW_OUTPUT") << "--vexdocs-review" << "variable";
    QTest::newRow("review, vexdocs-review in the working folder") << "--vexdocs-review" << "default";
}

void tst_SharedFolders::stickyFolderWithOthersFiles()
{
    QFETCH(QString, mode);
    QFETCH(QString, place);
    if (const char *missing = launcherUserMissing())
        QSKIP(missing);
    if (!launcherIsAnotherUser())
        QSKIP("the earlier files must belong to another user than the launcher's, which needs root");

    EnterableTemporaryDir base;
    QVERIFY(base.isEnterable());
    const QString cwd = base.filePath("cwd");
    QVERIFY(makeFolder(cwd, 0755));
    QProcessEnvironment environment = offscreenEnvironment();
    QString folder = cwd;
    if (place == "variable") {
        folder = base.filePath("shared");
        environment.insert("VEXDOCS_REVIEW_OUTPUT", folder);
    } else if (place == "default") {
        folder = QDir(cwd).filePath("vexdocs-review");
    }
    QVERIFY(makeFolder(folder, 01777));
    const QStringList names = outputNames(mode);
    QVERIFY(writeEarlierFiles(folder, names, EarlierBytes));
    QMap<QString, ino_t> inodes;
    for (const QString &name : names)
        inodes.insert(name, statusOf(QDir(folder).filePath(name)).st_ino);

    const RunOutcome outcome = runAsLauncherUser(mode, cwd, environment);
    QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.describe()));
    QCOMPARE(outcome.lines, QStringList());

    // The folder refuses to let root's files be replaced, so each was written
    // in place: the same file, still root's and open to all, with the new output.
    QCOMPARE(filesIn(folder), names);
    for (const QString &name : names) {
        const struct stat status = statusOf(QDir(folder).filePath(name));
        QVERIFY2(status.st_ino == inodes.value(name), qPrintable(name));
        QVERIFY2(status.st_uid == ::geteuid(), qPrintable(name));
        QVERIFY2((status.st_mode & 07777) == 0666, qPrintable(name));
    }
    checkWritten(QDir(folder), names);
    if (folder != cwd)
        QCOMPARE(filesIn(cwd), place == "default" ? QStringList{"vexdocs-review"} : QStringList());
}

void tst_SharedFolders::ownCopyMakesRoomInStickyFolder()
{
    if (const char *missing = launcherUserMissing())
        QSKIP(missing);
    if (!launcherIsAnotherUser())
        QSKIP("the earlier files are another user's on a tmpfs of the test's own, which needs root");
    if (!privateMountsWork())
        QSKIP("this machine lets the tests mount no file system of their own");
    const qint64 frame = largestVerifyFrame();
    QVERIFY2(frame > 0, "a verification in a fresh folder failed");

    const VolumeFolders folders;
    QVERIFY(folders.make());
    const QStringList names = verifyFileNames();
    QVERIFY(writeEarlierFiles(folders.prepared, names, EarlierBytes));

    // The launcher writes each frame to a copy of its own first; the sticky
    // folder keeps that copy from replacing root's file, so the earlier frame
    // is rewritten in place, once the free space holds the whole new frame.
    // Room for two and a half frames (besides a page for each earlier file):
    // with frame A rewritten, the copy of frame B fits with half a frame to
    // spare, and B's rewrite finds room only where that copy was. A copy kept
    // through the rewrite leaves it half a frame. Half a frame either way is a
    // wide margin; the frames (about 620 kB) are measured all the same, as
    // their size differs a little between runs and more between machines.
    TestVolume volume;
    volume.folderMode = 01777;
    volume.size = frame * 5 / 2 + names.size() * ::sysconf(_SC_PAGESIZE);
    ChildProcess process;
    const RunOutcome outcome = runOnVolume(process, volume, folders, "--verify", offscreenEnvironment());
    QVERIFY2(outcome.exitCode != FolderNotPrepared, qPrintable("the tmpfs could not be prepared\n" + outcome.errors));
    QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.describe()));
    QCOMPARE(outcome.lines, QStringList());

    // The same files, still root's and open to all, with the new output; no copy is left.
    const VolumeEntries entries = volumeEntries(process);
    QCOMPARE(entries.after.keys(), names);
    QCOMPARE(entries.after, entries.before);
    QCOMPARE(filesIn(folders.left), names);
    for (const QString &name : names) {
        const struct stat status = statusOf(QDir(folders.left).filePath(name));
        QVERIFY2(status.st_uid == ::geteuid(), qPrintable(name));
        QVERIFY2((status.st_mode & 07777) == 0666, qPrintable(name));
    }
    checkWritten(QDir(folders.left), names);
}

void tst_SharedFolders::hardLinkIsNotWrittenInPlace_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("linked");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("written");

    QTest::newRow("verify, frame A")
        << "--verify" << "verify-frame-a.png" << 1 << QStringList{"verify-frame-b.png"};
    // The frames are saved; the report that would stand beside them is not.
    QTest::newRow("verify, report")
        << "--verify" << "verification.json" << 1 << QStringList{"verify-frame-a.png", "verify-frame-b.png"};
    // The first frame comes with snapshot.png; the run stops at the link.
    QTest::newRow("review, frame 5")
        << "--vexdocs-review" << "frame-005.png" << 3 << (frameFileNames(5) << "snapshot.png");
    QTest::newRow("review, report")
        << "--vexdocs-review" << "runtime.json" << 4 << (frameFileNames(24) << "snapshot.png" << "window-icon.png");
}

void tst_SharedFolders::hardLinkIsNotWrittenInPlace()
{
    QFETCH(QString, mode);
    QFETCH(QString, linked);
    QFETCH(int, exitCode);
    QFETCH(QStringList, written);
    if (const char *missing = launcherUserMissing())
        QSKIP(missing);

    EnterableTemporaryDir base;
    QVERIFY(base.isEnterable());
    const QString cwd = base.filePath("cwd");
    const QString outside = base.filePath("outside");
    const bool review = mode == "--vexdocs-review";
    const QString folder = review ? QDir(cwd).filePath("vexdocs-review") : cwd;
    QVERIFY(makeFolder(folder, 0755));
    QVERIFY(makeFolder(outside, 0755));
    // The other name of the file: one that anyone may write, so that only its
    // links keep the launcher from writing it.
    const QString other = QDir(outside).filePath("other");
    QVERIFY(writeEarlierFiles(outside, {"other", "neighbour"}, OutsideBytes));
    const QStringList names = outputNames(mode);
    QStringList singleLinked = names;
    singleLinked.removeAll(linked);
    QVERIFY(writeEarlierFiles(folder, singleLinked, EarlierBytes));
    QVERIFY(::link(QFile::encodeName(other).constData(), QFile::encodeName(QDir(folder).filePath(linked)).constData())
            == 0);
    QMap<QString, ino_t> inodes;
    for (const QString &name : names)
        inodes.insert(name, statusOf(QDir(folder).filePath(name)).st_ino);
    const QMap<QString, QByteArray> outsideBefore = entriesOutside(base.path(), folder);
    QVERIFY(setPermissions(folder, 0555));
    QVERIFY(setPermissions(cwd, 0555));

    const RunOutcome outcome = runAsLauncherUser(mode, cwd, offscreenEnvironment());
    QVERIFY2(outcome.exitCode == exitCode, qPrintable(outcome.describe()));

    const QString path = review ? QDir(cwd).canonicalPath() + "/vexdocs-review/" + linked : linked;
    const QString refusal = qt_error_string(EACCES);
    QStringList lines;
    if (linked == reportName(mode)) {
        lines << QStringLiteral("corvane-launcher: cannot remove or empty the earlier report %1: %2; it has other "
                                "links, which emptying it would change too")
                     .arg(path, refusal);
    }
    lines << QStringLiteral("corvane-launcher: cannot write %1: %2; it has other links, which writing it in place "
                            "would change too")
                 .arg(path, refusal);
    QCOMPARE(outcome.lines, lines);

    // Nothing outside the folder changed, through the link or otherwise.
    QCOMPARE(entriesOutside(base.path(), folder), outsideBefore);
    QCOMPARE(filesIn(folder), names);
    const struct stat linkedStatus = statusOf(QDir(folder).filePath(linked));
    QCOMPARE(linkedStatus.st_ino, statusOf(other).st_ino);
    QCOMPARE(linkedStatus.st_nlink, nlink_t(2));
    // The other earlier files are the same files, each whole: the new output,
    // the earlier bytes where the run did not come, or an emptied report.
    for (const QString &name : names) {
        const QString filePath = QDir(folder).filePath(name);
        QVERIFY2(statusOf(filePath).st_ino == inodes.value(name), qPrintable(name));
        QVERIFY2(permissionsOf(filePath) == 0666, qPrintable(name));
        if (name == linked || written.contains(name))
            continue;
        QCOMPARE(readFile(filePath), name == reportName(mode) ? QByteArray() : EarlierBytes);
    }
    checkWritten(QDir(folder), written);
}

void tst_SharedFolders::fullDiskKeepsEarlierFiles_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("fileSystem");
    // The earlier pictures: their length, and how much of it, from the start, holds data.
    QTest::addColumn<qint64>("earlierLength");
    QTest::addColumn<qint64>("earlierData");
    QTest::addColumn<qint64>("room");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("firstFailed");

    const qint64 shortFile = EarlierBytes.size();
    const QStringList none;
    const qint64 noRoom = 0;
    // A filler takes every free page: no new picture finds room.
    QTest::newRow("verify") << "--verify" << "tmpfs" << shortFile << shortFile << noRoom << none << 1
                            << "verify-frame-a.png";
    QTest::newRow("review") << "--vexdocs-review" << "tmpfs" << shortFile << shortFile << noRoom << none << 3
                            << ReviewFolderMark + "/frame-000.png";
    // Longer than a new frame (about 620 kB), but only their first 64 KiB
    // have pages: the new one needs pages for the holes it fills.
    QTest::newRow("verify, sparse earlier frames")
        << "--verify" << "tmpfs" << MiB << 64 * KiB << noRoom << none << 1 << "verify-frame-a.png";
    // As a file system that tells nothing of its free space: the allocation
    // of the holes, interrupted by a signal once, must be tried again, and
    // fails for the full disk before a byte is written.
    QTest::newRow("verify, sparse earlier frames, free space untold, allocation interrupted")
        << "--verify" << "tmpfs" << MiB << 64 * KiB << noRoom
        << QStringList{"fstatfs:error=ENOSYS", "fallocate:error=EINTR:when=1"} << 1 << "verify-frame-a.png";
    // Copy-on-write takes a new block for every block overwritten, so earlier
    // frames longer than the new ones (about 620 kB) give it no room. The room
    // left holds some 40% of a new frame: a rewrite started all the same would
    // stop part-way, where on a disk without any room its first write would
    // fail and leave the frame as it was. That is far from both ends, whatever
    // the exact size of a frame on this machine.
    QTest::newRow("verify, btrfs")
        << "--verify" << "btrfs" << qint64(700000) << qint64(700000) << 256 * KiB << none << 1
        << "verify-frame-a.png";
}

void tst_SharedFolders::fullDiskKeepsEarlierFiles()
{
    QFETCH(QString, mode);
    QFETCH(QString, fileSystem);
    QFETCH(qint64, earlierLength);
    QFETCH(qint64, earlierData);
    QFETCH(qint64, room);
    QFETCH(QStringList, faults);
    QFETCH(int, exitCode);
    QFETCH(QString, firstFailed);
    if (const char *missing = launcherUserMissing())
        QSKIP(missing);
    if (!launcherIsAnotherUser())
        QSKIP("the full disk is a volume of the test's own, and the launcher another user on it: both need root");
    if (!privateMountsWork())
        QSKIP("this machine lets the tests mount no file system of their own");

    const QStringList names = outputNames(mode);
    QStringList pictures = names;
    pictures.removeAll(reportName(mode));
    TestVolume volume;
    volume.folderMode = 0555;
    volume.room = room;
    volume.faults = faults;
    if (!faults.isEmpty() && !straceWorks())
        QSKIP("strace cannot follow a process here: no fault can be injected");
    if (earlierData < earlierLength)
        volume.sparse = pictures;
    if (fileSystem == "btrfs") {
        const QString missing = btrfsMissing();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing));
        volume.mkfs = mkfsBtrfsPath();
        // mkfs.btrfs makes none below 109 MiB (btrfs-progs 6.2; other versions
        // differ a little) unless data and metadata share their blocks, and
        // then the free space that btrfs tells counts its reserve for metadata
        // too, room that no file may have.
        volume.size = 128 * MiB;
    }

    const VolumeFolders folders;
    QVERIFY(folders.make());
    QVERIFY(writeEarlierFiles(folders.prepared, {reportName(mode)}, EarlierBytes));
    QVERIFY(writeEarlierPictures(folders.prepared, pictures, earlierLength, earlierData));

    QProcessEnvironment environment = offscreenEnvironment();
    if (mode == "--vexdocs-review")
        environment.insert("VEXDOCS_REVIEW_OUTPUT", folders.mountPoint);
    ChildProcess process;
    const RunOutcome outcome = runOnVolume(process, volume, folders, mode, environment);
    QVERIFY2(outcome.exitCode != FolderNotPrepared,
             qPrintable("the full " + fileSystem + " could not be prepared\n" + outcome.errors));
    QVERIFY2(outcome.exitCode == exitCode, qPrintable(outcome.describe()));
    QCOMPARE(outcome.lines,
             withLauncherName({"cannot write " + firstFailed + ": " + qt_error_string(ENOSPC)}, folders.mountPoint,
                              folders.mountPoint));

    // Every earlier picture is the same file, whole, as it was; no temporary
    // file is left. The earlier report went as the run started, so that none
    // claims success.
    const VolumeEntries entries = volumeEntries(process);
    QCOMPARE(entries.after.keys(), names);
    QCOMPARE(entries.after, entries.before);
    QCOMPARE(filesIn(folders.left), names);
    const QByteArray picture = earlierPicture(earlierLength, earlierData);
    for (const QString &name : names) {
        const QString change = changeFrom(name == reportName(mode) ? QByteArray() : picture,
                                          readFile(QDir(folders.left).filePath(name)));
        QVERIFY2(change.isEmpty(), qPrintable(name + ": " + change));
    }
}

void tst_SharedFolders::modeBitsCarryOver_data()
{
    QTest::addColumn<bool>("othersFile");
    QTest::addColumn<uint>("earlierMode");
    QTest::addColumn<uint>("newMode");

    // The set-user and set-group bits would hand the launcher's user to whoever runs the new file.
    QTest::newRow("another user's, set-user and set-group bits") << true << 06777u << 0777u;
    QTest::newRow("own, group may not read") << false << 0604u << 0604u;
}

void tst_SharedFolders::modeBitsCarryOver()
{
    QFETCH(bool, othersFile);
    QFETCH(uint, earlierMode);
    QFETCH(uint, newMode);
    if (othersFile && ::geteuid() != 0)
        QSKIP("only root can give the earlier file to another user");

    QTemporaryDir cwd;
    QVERIFY(cwd.isValid());
    const QString earlier = cwd.filePath("verify-frame-a.png");
    QVERIFY(writeFile(earlier, EarlierBytes));
    // Changing the owner drops the set-id bits, so they come after.
    if (othersFile) {
        const struct passwd *nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        QVERIFY(::chown(QFile::encodeName(earlier).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
    }
    QVERIFY(setPermissions(earlier, earlierMode));
    QCOMPARE(permissionsOf(earlier), earlierMode);

    ChildProcess process;
    startLauncher(process, {"--verify"}, offscreenEnvironment(), cwd.path(), QProcess::SeparateChannels);
    const RunOutcome outcome = outcomeOf(process);
    QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.describe()));
    QCOMPARE(outcome.lines, QStringList());

    QCOMPARE(filesIn(cwd.path()), verifyFileNames());
    checkWritten(QDir(cwd.path()), verifyFileNames());
    // In octal, as a person reads modes.
    QCOMPARE(QString::number(permissionsOf(earlier), 8), QString::number(newMode, 8));
    QCOMPARE(statusOf(earlier).st_uid, ::geteuid());
}

void tst_SharedFolders::staleReportThatCannotBeRemoved_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<uint>("folderMode");
    QTest::addColumn<uint>("reportMode");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("written");

    const QString denied = qt_error_string(EACCES);
    const QString review = ReviewFolderMark + '/';
    const auto cannotDiscard = [](const QString &path, const QString &reason) {
        return QStringLiteral("cannot remove or empty the earlier report %1: %2").arg(path, reason);
    };
    const auto cannotWrite = [](const QString &path, const QString &reason) {
        return QStringLiteral("cannot write %1: %2").arg(path, reason);
    };

    // Where the report may be written, it is emptied without a word.
    QTest::newRow("verify, read-only folder, report open to all")
        << "--verify" << 0555u << 0666u << 1 << QStringList{cannotWrite("verify-frame-a.png", denied)}
        << QStringList();
    QTest::newRow("verify, read-only folder, report closed")
        << "--verify" << 0555u << 0644u << 1
        << QStringList{cannotDiscard("verification.json", denied), cannotWrite("verify-frame-a.png", denied)}
        << QStringList();
    QTest::newRow("review, read-only folder, report open to all")
        << "--vexdocs-review" << 0555u << 0666u << 3 << QStringList{cannotWrite(review + "frame-000.png", denied)}
        << QStringList();
    QTest::newRow("review, read-only folder, report closed")
        << "--vexdocs-review" << 0555u << 0644u << 3
        << QStringList{cannotDiscard(review + "runtime.json", denied), cannotWrite(review + "frame-000.png", denied)}
        << QStringList();
    // The sticky folder lets the frames be made, but neither the removal nor
    // the replacement of root's report; the reason given is the last refusal,
    // that of the report itself, which may not be written in its place.
    QTest::newRow("verify, sticky folder, report closed")
        << "--verify" << 01777u << 0644u << 1
        << QStringList{cannotDiscard("verification.json", denied), cannotWrite("verification.json", denied)}
        << QStringList{"verify-frame-a.png", "verify-frame-b.png"};
    QTest::newRow("review, sticky folder, report closed")
        << "--vexdocs-review" << 01777u << 0644u << 4
        << QStringList{cannotDiscard(review + "runtime.json", denied), cannotWrite(review + "runtime.json", denied)}
        << (frameFileNames(24) << "snapshot.png" << "window-icon.png");
}

void tst_SharedFolders::staleReportThatCannotBeRemoved()
{
    QFETCH(QString, mode);
    QFETCH(uint, folderMode);
    QFETCH(uint, reportMode);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, written);
    if (const char *missing = launcherUserMissing())
        QSKIP(missing);
    // Run as the report's owner, the launcher may write a report closed to others only.
    const bool needsOthersReport = (folderMode & S_ISVTX) || !(reportMode & S_IWOTH);
    if (needsOthersReport && !launcherIsAnotherUser())
        QSKIP("the report must belong to another user than the launcher's, which needs root");

    EnterableTemporaryDir base;
    QVERIFY(base.isEnterable());
    const QString cwd = base.filePath("cwd");
    const bool review = mode == "--vexdocs-review";
    const QString folder = review ? QDir(cwd).filePath("vexdocs-review") : cwd;
    QVERIFY(makeFolder(folder, 0755));
    const QString report = QDir(folder).filePath(reportName(mode));
    const QByteArray reportBytes = review ? EarlierRuntimeReport : verificationReport(true, true);
    QVERIFY(writeFile(report, reportBytes));
    QVERIFY(setPermissions(report, reportMode));
    const ino_t reportInode = statusOf(report).st_ino;
    QVERIFY(setPermissions(folder, folderMode));
    if (review)
        QVERIFY(setPermissions(cwd, 0555));

    const RunOutcome outcome = runAsLauncherUser(mode, cwd, offscreenEnvironment());
    QVERIFY2(outcome.exitCode == exitCode, qPrintable(outcome.describe()));
    // The earlier report is dealt with at the start of the run, before any output.
    const QString canonicalCwd = QDir(cwd).canonicalPath();
    QCOMPARE(outcome.lines, withLauncherName(lines, canonicalCwd, canonicalCwd + "/vexdocs-review"));

    QStringList names = QStringList(written) << reportName(mode);
    names.sort();
    QCOMPARE(filesIn(folder), names);
    QCOMPARE(statusOf(report).st_ino, reportInode);
    QCOMPARE(permissionsOf(report), reportMode);
    const bool mayBeWritten = reportMode & S_IWOTH;
    QCOMPARE(readFile(report), mayBeWritten ? QByteArray() : reportBytes);
    checkWritten(QDir(folder), written);
    if (review)
        QCOMPARE(filesIn(cwd), QStringList{"vexdocs-review"});
}

void tst_SharedFolders::folderNoOneMayWrite_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<uint>("folderMode");
    QTest::addColumn<QStringList>("earlier");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("line");

    const QString denied = qt_error_string(EACCES);
    const QString cannotSave = "cannot save a snapshot in " + WorkingFolderMark + ": " + denied;
    QTest::newRow("verify")
        << "--verify" << "cwd" << 0555u << QStringList() << 1 << "cannot write verify-frame-a.png: " + denied;
    // No name is to blame: the folder takes no file, whichever names an earlier run took.
    QTest::newRow("snapshot") << "--snapshot" << "cwd" << 0555u << QStringList() << 1 << cannotSave;
    QTest::newRow("snapshot, earlier pictures") << "--snapshot" << "cwd" << 0555u
                                                << QStringList{snapshotName(1), snapshotName(2), snapshotName(3)} << 1
                                                << cannotSave;
    QTest::newRow("snapshot, line break in the folder's name")
        << "--snapshot" << "a\nb" << 0555u << QStringList() << 1 << cannotSave;
    // Nor is it where the folder cannot even be opened.
    QTest::newRow("snapshot, folder that may not be searched")
        << "--snapshot" << "cwd" << 0666u << QStringList() << 1 << cannotSave;
    // The review cannot make its folder there.
    QTest::newRow("review") << "--vexdocs-review" << "cwd" << 0555u << QStringList() << 3
                            << "the review folder cannot be used: " + ReviewFolderMark + ": " + denied;
}

void tst_SharedFolders::folderNoOneMayWrite()
{
    QFETCH(QString, mode);
    QFETCH(QString, folderName);
    QFETCH(uint, folderMode);
    QFETCH(QStringList, earlier);
    QFETCH(int, exitCode);
    QFETCH(QString, line);
    if (const char *missing = launcherUserMissing())
        QSKIP(missing);

    EnterableTemporaryDir base;
    QVERIFY(base.isEnterable());
    const QString cwd = base.filePath(folderName);
    QVERIFY(makeFolder(cwd, 0755));
    // Open to all, so that only the folder keeps them as they are.
    QVERIFY(writeEarlierFiles(cwd, earlier, EarlierBytes));
    QVERIFY(setPermissions(cwd, folderMode));

    const RunOutcome outcome = runAsLauncherUser(mode, cwd, offscreenEnvironment());
    QVERIFY2(outcome.exitCode == exitCode, qPrintable(outcome.describe()));
    // A line break in the folder's name reaches the line as a backslash and an "n": the line stays one line.
    QString shownCwd = QDir(cwd).canonicalPath();
    shownCwd.replace('\n', QLatin1String("\\n"));
    QCOMPARE(outcome.lines, withLauncherName({line}, shownCwd, shownCwd + "/vexdocs-review"));
    QCOMPARE(filesIn(cwd), earlier);
    for (const QString &name : earlier)
        QCOMPARE(readFile(QDir(cwd).filePath(name)), EarlierBytes);
}

void tst_SharedFolders::appendOnlyFolder_data()
{
    QTest::addColumn<QString>("mode");
    // The files there before the run, each as a run leaves it.
    QTest::addColumn<QStringList>("earlier");
    // What strace makes the system answer the launcher (inject=...), in calls
    // on the folder.
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("written");

    const QStringList none;
    QTest::newRow("verify") << "--verify" << none << none << 0 << QString() << verifyFileNames();
    // Written in place, the report emptied first, with no copy beside them.
    QTest::newRow("verify, earlier run") << "--verify" << verifyFileNames() << none << 0 << QString()
                                         << verifyFileNames();
    QTest::newRow("snapshot, earlier picture")
        << "--snapshot" << QStringList{snapshotName(1)} << none << 0 << QString() << QStringList{snapshotName(2)};
    QTest::newRow("review, earlier run") << "--vexdocs-review" << reviewFileNames() << none << 0 << QString()
                                         << reviewFileNames();
    // Where the new frame can be neither made unnamed nor linked to its name,
    // no hidden name is tried instead: the frame is not saved, and the line
    // tells that call's reason. Frame B comes after it.
    QTest::newRow("verify, unnamed file refused")
        << "--verify" << none << QStringList{"openat:error=EOPNOTSUPP:when=1"} << 1
        << "cannot write verify-frame-a.png: " + qt_error_string(EOPNOTSUPP) << QStringList{"verify-frame-b.png"};
    QTest::newRow("verify, link refused")
        << "--verify" << none << QStringList{"linkat:error=EIO:when=1"} << 1
        << "cannot write verify-frame-a.png: " + qt_error_string(EIO) << QStringList{"verify-frame-b.png"};
}

// A folder that lets names be added but none removed or replaced (chattr +a,
// as a log folder may be): every output is saved, and no hidden temporary
// file, which could never go again, is ever made there.
void tst_SharedFolders::appendOnlyFolder()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, earlier);
    QFETCH(QStringList, faults);
    QFETCH(int, exitCode);
    QFETCH(QString, line);
    QFETCH(QStringList, written);
    if (!faults.isEmpty() && !straceWorks())
        QSKIP("strace cannot follow a process here: no fault can be injected");

    QTemporaryDir cwd;
    QVERIFY(cwd.isValid());
    const QString folder = mode == "--vexdocs-review" ? cwd.filePath("vexdocs-review") : cwd.path();
    QVERIFY(QDir().mkpath(folder));
    if (!earlier.isEmpty()) {
        ChildProcess process;
        startLauncher(process, {mode}, offscreenEnvironment(), cwd.path(), QProcess::SeparateChannels);
        QVERIFY2(outcomeOf(process).exitCode == 0, "the earlier run failed");
        QCOMPARE(filesIn(folder), earlier);
    }
    QMap<QString, QByteArray> before;
    QMap<QString, ino_t> inodes;
    for (const QString &name : earlier) {
        before.insert(name, readFile(QDir(folder).filePath(name)));
        inodes.insert(name, statusOf(QDir(folder).filePath(name)).st_ino);
    }
    const AppendOnlyFolder appendOnly(folder);
    if (!appendOnly.problem().isEmpty())
        QSKIP(qPrintable(appendOnly.problem()));

    ChildProcess process;
    if (faults.isEmpty()) {
        startLauncher(process, {mode}, offscreenEnvironment(), cwd.path(), QProcess::SeparateChannels);
    } else {
        process.setWorkingDirectory(cwd.path());
        startWrapped(process,
                     faultInjectingPrefix(faults, {QFileInfo(folder).canonicalFilePath()})
                         + QStringList{launcherPath(), mode},
                     tracedEnvironment(offscreenEnvironment()), QProcess::SeparateChannels);
    }
    const RunOutcome outcome = outcomeOf(process);
    QVERIFY2(outcome.exitCode == exitCode, qPrintable(outcome.describe()));
    QCOMPARE(outcome.lines, line.isEmpty() ? QStringList() : QStringList{"corvane-launcher: " + line});

    QStringList names = earlier + written;
    names.removeDuplicates();
    names.sort();
    QCOMPARE(filesIn(folder), names);
    checkWritten(QDir(folder), written);
    for (const QString &name : earlier) {
        QVERIFY2(statusOf(QDir(folder).filePath(name)).st_ino == inodes.value(name), qPrintable(name));
        if (!written.contains(name))
            QCOMPARE(readFile(QDir(folder).filePath(name)), before.value(name));
    }
}

void tst_SharedFolders::folderThatMayOnlyBeSearched_data()
{
    QTest::addColumn<QString>("mode");
    // Append-only and the launcher's own (0311), or else root's (0733).
    QTest::addColumn<bool>("appendOnly");

    for (const QString mode : {"--verify", "--snapshot", "--vexdocs-review"}) {
        QTest::addRow("%s, root's", qPrintable(mode)) << mode << false;
        QTest::addRow("%s, own, append-only", qPrintable(mode)) << mode << true;
    }
}

// A folder that the launcher may write and search but not read takes every
// output: it is held by a handle that may only search, which can be neither
// synced nor asked for the file system's flags, and an append-only one is
// seen as such all the same, so that no hidden copy is left in it.
void tst_SharedFolders::folderThatMayOnlyBeSearched()
{
    QFETCH(QString, mode);
    QFETCH(bool, appendOnly);
    if (const char *missing = launcherUserMissing())
        QSKIP(missing);
    if (!launcherIsAnotherUser())
        QSKIP("the launcher must be another user than root, who may read any folder, and that needs root");

    EnterableTemporaryDir base;
    QVERIFY(base.isEnterable());
    const QString cwd = base.filePath("cwd");
    const bool review = mode == "--vexdocs-review";
    const QString folder = review ? base.filePath("review") : cwd;
    QVERIFY(makeFolder(cwd, 0755));
    QVERIFY(makeFolder(folder, appendOnly ? 0311 : 0733));
    std::unique_ptr<AppendOnlyFolder> appendOnlyFolder;
    if (appendOnly) {
        const struct passwd *nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        QVERIFY(::chown(QFile::encodeName(folder).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
        appendOnlyFolder = std::make_unique<AppendOnlyFolder>(folder);
        if (!appendOnlyFolder->problem().isEmpty())
            QSKIP(qPrintable(appendOnlyFolder->problem()));
    }
    QProcessEnvironment environment = offscreenEnvironment();
    if (review)
        environment.insert("VEXDOCS_REVIEW_OUTPUT", folder);

    const RunOutcome outcome = runAsLauncherUser(mode, cwd, environment);
    QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.describe()));
    QCOMPARE(outcome.lines, QStringList());
    const QStringList names = mode == "--snapshot" ? QStringList{snapshotName(1)} : outputNames(mode);
    QCOMPARE(filesIn(folder), names);
    checkWritten(QDir(folder), names);
}

QTEST_GUILESS_MAIN(tst_SharedFolders)
#include "tst_sharedfolders.moc"
