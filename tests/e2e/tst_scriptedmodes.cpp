#include "ceilings.h"
#include "childprocess.h"
#include "filetrace.h"
#include "launcherprocess.h"
#include "testfiles.h"
#include "xvfbserver.h"

#include <QtTest>

#include <csignal>

namespace {

const QByteArray PassedReport = "{\n"
                                "    \"animation_frames_differ\": true,\n"
                                "    \"controls_drag_icon_alpha\": true,\n"
                                "    \"passed\": true\n"
                                "}\n";

// What stands in for a frame of an earlier run.
const QByteArray EarlierFrameBytes = "an earlier run's frame\n";

// Whether the pixel shows the fiery chunk of a progress bar rather than the
// bar's dark red groove (#2b0305).
bool isChunk(const QImage &image, int x, int y)
{
    return QColor(image.pixel(x, y)).red() > 150;
}

// The x of the last chunk pixel of a bar placed at the left edge x and the
// width, filled to the percentage: the chunk fills the bar's inside, within its
// 1 px border.
int chunkEnd(int left, int width, int percent)
{
    return left + 1 + (width - 2) * percent / 100 - 1;
}

} // namespace

class tst_ScriptedModes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void verifyPasses_data();
    void verifyPasses();
    void snapshotNumbersItsPictures_data();
    void snapshotNumbersItsPictures();
    void snapshotShowsFixedValues_data();
    void snapshotShowsFixedValues();
    void readOnlyFolderFails_data();
    void readOnlyFolderFails();
    void fullDiskLeavesNoPartialFile_data();
    void fullDiskLeavesNoPartialFile();
    void killedVerifyLeavesNoEarlierReport_data();
    void killedVerifyLeavesNoEarlierReport();
    void modesTogether_data();
    void modesTogether();

private:
    void addPlatformRows();
    int run(const QStringList &arguments, const QString &platform, const QString &folder,
            const QProcessEnvironment &extra = QProcessEnvironment());

    XvfbServer m_xvfb;
};

void tst_ScriptedModes::initTestCase()
{
    QVERIFY2(QFileInfo(launcherPath()).isExecutable(), qPrintable(launcherPath()));
    QVERIFY2(m_xvfb.start(), qPrintable(m_xvfb.errorString()));
}

void tst_ScriptedModes::addPlatformRows()
{
    QTest::addColumn<QString>("platform");
    QTest::newRow("offscreen") << "offscreen";
    QTest::newRow("xcb") << "xcb";
}

// Runs the launcher to its end and gives back its exit code (-1 when it did not
// end by itself in time).
int tst_ScriptedModes::run(const QStringList &arguments, const QString &platform, const QString &folder,
                           const QProcessEnvironment &extra)
{
    QProcessEnvironment env = platformEnvironment(platform, m_xvfb.display());
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    ChildProcess process;
    startLauncher(process, arguments, env, folder);
    if (!process.finishesWithin(Ceiling::Run))
        return -1;
    if (process.exitStatus() != QProcess::NormalExit)
        return -2;
    return process.exitCode();
}

void tst_ScriptedModes::verifyPasses_data()
{
    addPlatformRows();
}

void tst_ScriptedModes::verifyPasses()
{
    QFETCH(QString, platform);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    const int code = run({"--verify"}, platform, folder.path());

    QCOMPARE(filesIn(folder.path()), (QStringList{"verification.json", "verify-frame-a.png", "verify-frame-b.png"}));
    QCOMPARE(readFile(folder.filePath("verification.json")), PassedReport);
    QCOMPARE(code, 0);
    const QImage frameA(folder.filePath("verify-frame-a.png"));
    const QImage frameB(folder.filePath("verify-frame-b.png"));
    QCOMPARE(frameA.size(), QSize(960, 640));
    QCOMPARE(frameB.size(), QSize(960, 640));
    QVERIFY(frameA.hasAlphaChannel());
    QVERIFY(frameA != frameB);
}

void tst_ScriptedModes::snapshotNumbersItsPictures_data()
{
    addPlatformRows();
}

void tst_ScriptedModes::snapshotNumbersItsPictures()
{
    QFETCH(QString, platform);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    for (int n = 1; n <= 3; ++n) {
        QCOMPARE(run({"--snapshot"}, platform, folder.path()), 0);
        QVERIFY2(QFileInfo::exists(folder.filePath(snapshotName(n))), qPrintable(filesIn(folder.path()).join(' ')));
    }
    const QByteArray second = readFile(folder.filePath(snapshotName(2)));
    QVERIFY(QFile::remove(folder.filePath(snapshotName(1))));
    QVERIFY(QDir(folder.path()).mkdir(snapshotName(4)));

    // The gap is filled; the next run skips the folder named like a picture.
    QCOMPARE(run({"--snapshot"}, platform, folder.path()), 0);
    QCOMPARE(run({"--snapshot"}, platform, folder.path()), 0);
    QCOMPARE(filesIn(folder.path()),
             (QStringList{snapshotName(1), snapshotName(2), snapshotName(3), snapshotName(4), snapshotName(5)}));
    QVERIFY(QFileInfo(folder.filePath(snapshotName(4))).isDir());
    QCOMPARE(readFile(folder.filePath(snapshotName(2))), second);
    for (int n : {1, 2, 3, 5})
        QCOMPARE(QImage(folder.filePath(snapshotName(n))).size(), QSize(960, 640));
}

void tst_ScriptedModes::snapshotShowsFixedValues_data()
{
    addPlatformRows();
}

void tst_ScriptedModes::snapshotShowsFixedValues()
{
    QFETCH(QString, platform);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QCOMPARE(run({"--snapshot"}, platform, folder.path()), 0);
    const QImage picture(folder.filePath(snapshotName(1)));
    QCOMPARE(picture.size(), QSize(960, 640));

    // A plain run of the window, captured by the program itself, to compare with.
    QProcessEnvironment output;
    output.insert("VEXDOCS_REVIEW_OUTPUT", "plain");
    QCOMPARE(run({"--vexdocs-review"}, platform, folder.path(), output), 0);
    const QImage plain(folder.filePath("plain/frame-000.png"));
    QCOMPARE(plain.size(), QSize(960, 640));

    // The total bar (430, 373, 381 × 9) is filled to 72 %, the current-file bar
    // (430, 416, 381 × 9) to 36 %.
    const struct {
        int y;
        int percent;
    } bars[] = {{377, 72}, {420, 36}};
    for (const auto &bar : bars) {
        const int end = chunkEnd(430, 381, bar.percent);
        QVERIFY2(isChunk(picture, 440, bar.y), qPrintable(QString::number(bar.percent)));
        QVERIFY2(isChunk(picture, end - 3, bar.y), qPrintable(QString::number(bar.percent)));
        QVERIFY2(!isChunk(picture, end + 4, bar.y), qPrintable(QString::number(bar.percent)));
        QVERIFY(!isChunk(picture, 800, bar.y));
    }

    // The status lines show the fixed texts, not those of the running update.
    for (const QRect &line : {QRect(430, 353, 381, 15), QRect(430, 395, 381, 15)})
        QVERIFY(picture.copy(line) != plain.copy(line));
}

void tst_ScriptedModes::readOnlyFolderFails_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("mode");

    for (const QString platform : {"offscreen", "xcb"}) {
        for (const QString mode : {"--snapshot", "--verify"})
            QTest::addRow("%s, %s", qPrintable(platform), qPrintable(mode)) << platform << mode;
    }
}

void tst_ScriptedModes::readOnlyFolderFails()
{
    QFETCH(QString, platform);
    QFETCH(QString, mode);
    const ReadOnlyFolderMethod method = readOnlyFolderMethod();
    if (method == ReadOnlyFolderMethod::None)
        QSKIP("this machine offers no way to make a folder read-only for the launcher");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    ChildProcess process;
    startLauncherInReadOnlyFolder(process, method, {mode}, platformEnvironment(platform, m_xvfb.display()),
                                  folder.path());
    QVERIFY(process.finishesWithin(Ceiling::Run));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(listedEntries(process), QStringList());
    QCOMPARE(filesIn(folder.path()), QStringList());
}

void tst_ScriptedModes::fullDiskLeavesNoPartialFile_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QStringList>("earlier");
    QTest::addColumn<QStringList>("files");

    const QStringList earlierVerify{"verification.json", "verify-frame-a.png", "verify-frame-b.png"};
    for (const QString platform : {"offscreen", "xcb"}) {
        const auto row = [&platform](const char *name) -> QTestData & {
            return QTest::addRow("%s, %s", qPrintable(platform), name) << platform;
        };
        // One page: the picture's name can be claimed, but the picture does not fit.
        row("snapshot, nothing fits") << "--snapshot" << "4k" << QStringList() << QStringList();
        // The report would fit where no frame does, but a report beside
        // missing frames would tell of files that are not there.
        row("verify, no frame fits") << "--verify" << "4k" << QStringList() << QStringList();
        // Room for one frame of about 620 kB.
        row("verify, one frame fits") << "--verify" << "768k" << QStringList()
                                      << QStringList{"verify-frame-a.png"};
        // Full with an earlier run's files (a page each): its report, which
        // claims success, goes as the run starts; its frames stay as they were.
        row("verify, earlier run's files, no frame fits")
            << "--verify" << "12k" << earlierVerify << QStringList{"verify-frame-a.png", "verify-frame-b.png"};
    }
}

void tst_ScriptedModes::fullDiskLeavesNoPartialFile()
{
    QFETCH(QString, platform);
    QFETCH(QString, mode);
    QFETCH(QString, size);
    QFETCH(QStringList, earlier);
    QFETCH(QStringList, files);
    if (!privateMountsWork())
        QSKIP("this machine lets the tests mount no file system of their own");
    QTemporaryDir folder;
    QTemporaryDir left;
    QTemporaryDir before;
    QVERIFY(folder.isValid());
    QVERIFY(left.isValid());
    QVERIFY(before.isValid());
    for (const QString &name : earlier)
        QVERIFY(writeFile(before.filePath(name), name == "verification.json" ? PassedReport : EarlierFrameBytes));

    ChildProcess process;
    startLauncherOnTmpfs(process, "size=" + size, {mode}, platformEnvironment(platform, m_xvfb.display()),
                         folder.path(), left.path(), earlier.isEmpty() ? QString() : before.path());
    QVERIFY(process.finishesWithin(Ceiling::Run));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(listedEntries(process), files);

    // What is there is whole, and no report claims success.
    QCOMPARE(filesIn(left.path()), files);
    for (const QString &name : files) {
        const QString path = QDir(left.path()).filePath(name);
        if (earlier.contains(name))
            QCOMPARE(readFile(path), EarlierFrameBytes);
        else
            QCOMPARE(QImage(path).size(), QSize(960, 640));
    }
}

void tst_ScriptedModes::killedVerifyLeavesNoEarlierReport_data()
{
    addPlatformRows();
}

// An earlier run's report, which claims success, goes as the verification
// starts: a run that ends before writing its own leaves no success behind.
void tst_ScriptedModes::killedVerifyLeavesNoEarlierReport()
{
    QFETCH(QString, platform);
    if (!straceWorks())
        QSKIP("strace cannot follow a process here: the run cannot be cut short at a known point");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(writeFile(folder.filePath("verification.json"), PassedReport));
    for (const QString name : {"verify-frame-a.png", "verify-frame-b.png"})
        QVERIFY(writeFile(folder.filePath(name), EarlierFrameBytes));

    // strace kills the launcher as it flushes its first file, the first frame,
    // which it has not yet named; strace ends with the launcher's fate.
    ChildProcess process;
    process.setProgram("strace");
    process.setArguments(QStringList{"-f", "-qq", "-o", "/dev/null", "-e", "trace=fdatasync", "-e",
                                     "inject=fdatasync:signal=SIGKILL:when=1"}
                         + parentDeathPrefix() + QStringList{launcherPath(), "--verify"});
    process.setProcessEnvironment(tracedEnvironment(platformEnvironment(platform, m_xvfb.display())));
    process.setWorkingDirectory(folder.path());
    process.start();
    QVERIFY(process.finishesWithin(Ceiling::Run));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(process.exitCode(), SIGKILL);

    // The earlier report is gone; the earlier frames were never replaced.
    QCOMPARE(filesIn(folder.path()), (QStringList{"verify-frame-a.png", "verify-frame-b.png"}));
    for (const QString name : {"verify-frame-a.png", "verify-frame-b.png"})
        QCOMPARE(readFile(folder.filePath(name)), EarlierFrameBytes);
}

void tst_ScriptedModes::modesTogether_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("files");

    const QStringList verifyFiles{"verification.json", "verify-frame-a.png", "verify-frame-b.png"};
    for (const QString platform : {"offscreen", "xcb"}) {
        const auto row = [&platform](const char *name) -> QTestData & {
            return QTest::addRow("%s, %s", qPrintable(platform), name) << platform;
        };
        row("verify wins over snapshot") << QStringList{"--snapshot", "--verify"} << verifyFiles;
        row("verify twice") << QStringList{"--verify", "x", "--verify"} << verifyFiles;
        // The review needs far longer than either: it never writes its report.
        row("verify with review") << QStringList{"--vexdocs-review", "--verify"}
                                  << (QStringList{verifyFiles} << "vexdocs-review");
        row("snapshot with review") << QStringList{"--snapshot", "--vexdocs-review"}
                                    << QStringList{snapshotName(1), "vexdocs-review"};
    }
}

void tst_ScriptedModes::modesTogether()
{
    QFETCH(QString, platform);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, files);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    const int exitCode = run(arguments, platform, folder.path());
    QCOMPARE(filesIn(folder.path()), files);
    if (files.contains("verification.json")) {
        const QByteArray report = readFile(folder.filePath("verification.json"));
        if (files.contains("vexdocs-review")) {
            // Which of the two acts first depends on the machine: on a starved
            // one the review's start, due 900 ms after the window's first events, can
            // come before the verification's, due 350 ms after it was shown;
            // the review then stops the update run under the verification's
            // clicks, and the verification fails, as its report says. Either
            // way the program ends with the verification's verdict.
            QVERIFY2(report == PassedReport || QJsonDocument::fromJson(report)["passed"] == QJsonValue(false),
                     report.constData());
            QCOMPARE(exitCode, report == PassedReport ? 0 : 1);
        } else {
            QCOMPARE(report, PassedReport);
            QCOMPARE(exitCode, 0);
        }
    } else {
        QCOMPARE(exitCode, 0);
    }
    if (files.contains("vexdocs-review")) {
        const QStringList review = filesIn(folder.filePath("vexdocs-review"));
        QVERIFY2(!review.contains("runtime.json"), qPrintable(review.join(' ')));
        QVERIFY2(!review.contains("frame-023.png"), qPrintable(review.join(' ')));
    }
}

QTEST_GUILESS_MAIN(tst_ScriptedModes)
#include "tst_scriptedmodes.moc"
