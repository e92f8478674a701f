#include "ceilings.h"
#include "childprocess.h"
#include "filetrace.h"
#include "launcherprocess.h"
#include "processtree.h"
#include "testfiles.h"
#include "x11client.h"
#include "xvfbserver.h"

#include <QtTest>

#include <csignal>

namespace {

// The status lines and progress bars of the window.
const QRect StatusArea(430, 353, 381, 72);

// What a file stands in for the output folder holds.
const QByteArray TakenFileBytes = "not a folder\n";

} // namespace

class tst_ReviewProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void writesReviewFolder_data();
    void writesReviewFolder();
    void windowIsInvisibleAndInactive();
    void failures_data();
    void failures();
    void fullDisk_data();
    void fullDisk();
    void folderMovedDuringRun_data();
    void folderMovedDuringRun();

private:
    XvfbServer m_xvfb;
};

void tst_ReviewProcess::initTestCase()
{
    QVERIFY2(QFileInfo(launcherPath()).isExecutable(), qPrintable(launcherPath()));
    QVERIFY2(m_xvfb.start(), qPrintable(m_xvfb.errorString()));
}

void tst_ReviewProcess::writesReviewFolder_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("folder");

    for (const QString platform : {"offscreen", "xcb"}) {
        const auto row = [&platform](const char *name) -> QTestData & {
            return QTest::addRow("%s, %s", qPrintable(platform), name) << platform;
        };
        row("variable unset") << false << QString() << "vexdocs-review";
        row("relative") << true << "out/review" << "out/review";
        row("trailing separator") << true << "out/" << "out";
        row("absolute") << true << "<cwd>/abs" << "abs";
        // Taken as it stood, an empty value would put every file at the root.
        row("empty, as if unset") << true << "" << "vexdocs-review";
        row("blanks") << true << "review output/with blanks " << "review output/with blanks ";
        row("non-ASCII letters") << true << "đầu ra/tiếng Việt" << "đầu ra/tiếng Việt";
    }
}

void tst_ReviewProcess::writesReviewFolder()
{
    QFETCH(QString, platform);
    QFETCH(bool, set);
    QFETCH(QString, value);
    QFETCH(QString, folder);

    QTemporaryDir cwd;
    QVERIFY(cwd.isValid());
    QProcessEnvironment env = platformEnvironment(platform, m_xvfb.display());
    if (set)
        env.insert("VEXDOCS_REVIEW_OUTPUT", value.replace("<cwd>", cwd.path()));
    const bool rootWithoutFrame = !QFileInfo::exists("/frame-000.png");
    ChildProcess process;
    startLauncher(process, {"x", "--vexdocs-review", "y"}, env, cwd.path());
    QVERIFY(process.finishesWithin(Ceiling::Run));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    const QDir output(cwd.filePath(folder));
    QCOMPARE(filesIn(output.path()), reviewFileNames());
    QCOMPARE(filesIn(cwd.path()), QStringList{folder.section('/', 0, 0)});
    if (rootWithoutFrame)
        QVERIFY(!QFileInfo::exists("/frame-000.png"));

    const QImage first(output.filePath("frame-000.png"));
    const QImage last(output.filePath("frame-023.png"));
    QCOMPARE(first.size(), QSize(960, 640));
    QVERIFY(first.hasAlphaChannel());
    QCOMPARE(QImage(output.filePath("snapshot.png")), first);
    QCOMPARE(QImage(output.filePath("window-icon.png")).size(), QSize(64, 64));
    // The update run is frozen: the status lines and bars hold still, while the
    // skin moves on.
    QCOMPARE(last.copy(StatusArea), first.copy(StatusArea));
    QVERIFY(last != first);

    const QByteArray bytes = readFile(output.filePath("runtime.json"));
    const QJsonObject report = QJsonDocument::fromJson(bytes).object();
    const QStringList keys{"background_animated", "background_unique_frames", "font_families", "font_missing",
                           "font_ok", "frames", "news_ok", "news_snippet", "visible_texts", "window_icon"};
    QCOMPARE(report.keys(), keys);
    QCOMPARE(bytes, QJsonDocument(report).toJson(QJsonDocument::Indented));
    int previous = -1;
    for (const QString &key : keys) {
        const int at = bytes.indexOf("\n    \"" + key.toUtf8() + "\": ");
        QVERIFY2(at > previous, qPrintable(key));
        previous = at;
    }

    QCOMPARE(report.value("frames"), QJsonValue(24));
    QCOMPARE(report.value("background_animated"), QJsonValue(true));
    const int unique = report.value("background_unique_frames").toInt();
    QVERIFY2(unique > 1 && unique <= 24, qPrintable(QString::number(unique)));
    QCOMPARE(jsonStrings(report.value("font_missing")), QStringList());
    QCOMPARE(report.value("font_ok"), QJsonValue(true));
    QVERIFY(!jsonStrings(report.value("font_families")).isEmpty());
    QCOMPARE(report.value("news_ok"), QJsonValue(true));
    QCOMPARE(report.value("window_icon"), QJsonValue(true));

    // The survey meets the visible controls in the order the form raises them;
    // the two status lines show wherever the update run was frozen.
    const QStringList texts = jsonStrings(report.value("visible_texts"));
    QCOMPARE(texts.size(), 12);
    QVERIFY(!texts.at(0).isEmpty());
    QVERIFY(!texts.at(2).isEmpty());
    const QStringList fixed{texts.at(0),
                            "Bắt Đầu",
                            texts.at(2),
                            "Dừng Lại",
                            "×",
                            texts.at(5),
                            "−",
                            "Auto Train",
                            "CỬA SỔ GAME LỚN",
                            "CỬA SỔ GAME NHỎ",
                            "Cấu Hình",
                            "Auto PK"};
    QCOMPARE(texts, fixed);
    QVERIFY2(texts.at(5).contains("Khai mở máy chủ Corvane"), qPrintable(texts.at(5)));
    const QString snippet = report.value("news_snippet").toString();
    QCOMPARE(snippet, texts.at(5).trimmed().left(120));
}

void tst_ReviewProcess::windowIsInvisibleAndInactive()
{
    X11Client client(m_xvfb.display());
    QVERIFY(client.isConnected());

    // For comparison: without the option the shown window is opaque and takes
    // the keyboard focus.
    QTemporaryDir plainFolder;
    ChildProcess plain;
    startLauncher(plain, {}, xcbEnvironment(m_xvfb.display()), plainFolder.path());
    const X11WindowInfo plainWindow = client.waitForWindowOf(plain.processId());
    QVERIFY(plainWindow.mapped);
    QTRY_COMPARE_WITH_TIMEOUT(client.inputFocus(), plainWindow.id, Ceiling::Step);
    QVERIFY(!plainWindow.hasOpacity);
    client.requestClose(plainWindow.id);
    QVERIFY(plain.finishesWithin(Ceiling::Step));
    QCOMPARE(plain.exitCode(), 0);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    ChildProcess process;
    startLauncher(process, {"--vexdocs-review"}, xcbEnvironment(m_xvfb.display()), folder.path());
    const X11WindowInfo window = client.waitForWindowOf(process.processId());
    QVERIFY2(window.mapped, process.readAllStandardError().constData());
    QCOMPARE(window.geometry.size(), QSize(960, 640));
    QVERIFY(window.hasOpacity);
    QCOMPARE(window.opacity, 0u);

    // It never takes the focus, up to the moment the review ends the program.
    QDeadlineTimer deadline(Ceiling::Run);
    while (!process.waitForFinished(50)) {
        QVERIFY(client.inputFocus() != window.id);
        QVERIFY2(!deadline.hasExpired(), "the review did not end");
    }
    QCOMPARE(process.exitCode(), 0);
}

void tst_ReviewProcess::failures_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("files");

    for (const QString platform : {"offscreen", "xcb"}) {
        const auto row = [&platform](const char *name) -> QTestData & {
            return QTest::addRow("%s, %s", qPrintable(platform), name) << platform;
        };
        row("working folder read-only") << "read-only" << 3 << QStringList();
        row("output below a file") << "below a file" << 3 << QStringList{"blocker"};
        row("output names a file") << "names a file" << 3 << QStringList{"taken"};
        // The frames are saved; only the report cannot be opened.
        row("runtime.json is a folder") << "report folder" << 4
                                        << QStringList{"vexdocs-review", "vexdocs-review/runtime.json"};
    }
}

void tst_ReviewProcess::failures()
{
    QFETCH(QString, platform);
    QFETCH(QString, setup);
    QFETCH(int, exitCode);
    QFETCH(QStringList, files);

    QTemporaryDir cwd;
    QVERIFY(cwd.isValid());
    QProcessEnvironment env = platformEnvironment(platform, m_xvfb.display());
    ChildProcess process;
    if (setup == "read-only") {
        const ReadOnlyFolderMethod method = readOnlyFolderMethod();
        if (method == ReadOnlyFolderMethod::None)
            QSKIP("this machine offers no way to make a folder read-only for the launcher");
        startLauncherInReadOnlyFolder(process, method, {"--vexdocs-review"}, env, cwd.path());
    } else {
        if (setup == "below a file") {
            QFile blocker(cwd.filePath("blocker"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            env.insert("VEXDOCS_REVIEW_OUTPUT", "blocker/review");
        } else if (setup == "names a file") {
            QFile taken(cwd.filePath("taken"));
            QVERIFY(taken.open(QIODevice::WriteOnly));
            QCOMPARE(taken.write(TakenFileBytes), qint64(TakenFileBytes.size()));
            env.insert("VEXDOCS_REVIEW_OUTPUT", "taken");
        } else {
            QVERIFY(QDir(cwd.path()).mkpath("vexdocs-review/runtime.json"));
        }
        startLauncher(process, {"--vexdocs-review"}, env, cwd.path());
    }
    QVERIFY(process.finishesWithin(Ceiling::Run));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);

    const QStringList found = filesBelow(cwd.path());
    if (exitCode == 4) {
        // Every frame, the first frame's copy and the icon were written before.
        for (const QString &name : reviewFileNames())
            files << "vexdocs-review/" + name;
        files.removeDuplicates();
        files.sort();
    }
    QCOMPARE(found, files);
    if (setup == "names a file")
        QCOMPARE(readFile(cwd.filePath("taken")), TakenFileBytes);
}

void tst_ReviewProcess::fullDisk_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("mountOptions");
    QTest::addColumn<bool>("earlierReport");
    QTest::addColumn<int>("exitCode");

    for (const QString platform : {"offscreen", "xcb"}) {
        const auto row = [&platform](const char *name) -> QTestData & {
            return QTest::addRow("%s, %s", qPrintable(platform), name) << platform;
        };
        // Room for three pictures of about 620 kB each.
        row("frames do not fit") << "size=2m" << false << 3;
        // Room for the pictures, but no file more: the working folder, the
        // review folder and 26 pictures take every inode there is.
        row("report does not fit") << "size=64m,nr_inodes=28" << false << 4;
        // An earlier run's report, which claims 24 frames, goes as the review
        // chooses its folder: a failed run leaves none.
        row("frames do not fit, earlier report") << "size=2m" << true << 3;
        row("report does not fit, earlier report") << "size=64m,nr_inodes=28" << true << 4;
    }
}

void tst_ReviewProcess::fullDisk()
{
    QFETCH(QString, platform);
    QFETCH(QString, mountOptions);
    QFETCH(bool, earlierReport);
    QFETCH(int, exitCode);
    if (!privateMountsWork())
        QSKIP("this machine lets the tests mount no file system of their own");
    QTemporaryDir cwd;
    QTemporaryDir left;
    QTemporaryDir before;
    QVERIFY(cwd.isValid());
    QVERIFY(left.isValid());
    QVERIFY(before.isValid());
    if (earlierReport) {
        QVERIFY(QDir(before.path()).mkdir("vexdocs-review"));
        QVERIFY(writeFile(before.filePath("vexdocs-review/runtime.json"),
                          QJsonDocument(QJsonObject{{"frames", 24}}).toJson()));
    }

    ChildProcess process;
    startLauncherOnTmpfs(process, mountOptions, {"--vexdocs-review"}, platformEnvironment(platform, m_xvfb.display()),
                         cwd.path(), left.path(), earlierReport ? before.path() : QString());
    QVERIFY(process.finishesWithin(Ceiling::Run));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    QCOMPARE(listedEntries(process), QStringList{"vexdocs-review"});

    // No report; the frames that were saved are whole, and come in order.
    const QDir output(QDir(left.path()).filePath("vexdocs-review"));
    QStringList pictures = filesIn(output.path());
    QVERIFY(pictures.removeOne("snapshot.png"));
    if (exitCode == 4)
        QVERIFY(pictures.removeOne("window-icon.png"));
    QVERIFY2(!pictures.isEmpty(), "no frame was saved");
    const int frames = exitCode == 4 ? 24 : pictures.size();
    QVERIFY2(frames < 24 || exitCode == 4, "every frame was saved");
    QCOMPARE(pictures, frameFileNames(frames));
    for (const QString &name : pictures + QStringList{"snapshot.png"})
        QVERIFY2(QImage(output.filePath(name)).size() == QSize(960, 640), qPrintable(name));
}

void tst_ReviewProcess::folderMovedDuringRun_data()
{
    QTest::addColumn<QString>("platform");
    // What a clean-up script or a sync tool does to the review folder once
    // frame-003.png is in it.
    QTest::addColumn<QString>("change");
    // What the path names afterwards: "nothing", or the files of a folder there.
    QTest::addColumn<QString>("atPath");

    for (const QString platform : {"offscreen", "xcb"}) {
        const auto row = [&platform](const char *name) -> QTestData & {
            return QTest::addRow("%s, %s", qPrintable(platform), name) << platform;
        };
        row("renamed away") << "renamed" << "nothing";
        row("renamed away and made again") << "made again" << "";
        row("replaced by a link to an empty folder") << "link" << "";
    }
}

// The review holds its folder from the start and writes every file into it,
// wherever it is moved meanwhile. Where the path that the review script gave
// names another folder by the end, or none, no report there counts frames
// that are not there: the run ends with 3 and says so.
void tst_ReviewProcess::folderMovedDuringRun()
{
    QFETCH(QString, platform);
    QFETCH(QString, change);
    QFETCH(QString, atPath);
    if (!straceWorks())
        QSKIP("strace cannot follow a process here: the review cannot be held at its fifth frame");

    QTemporaryDir cwd;
    QVERIFY(cwd.isValid());
    const QDir base(QFileInfo(cwd.path()).canonicalFilePath());
    const QString output = base.filePath("review");
    QProcessEnvironment environment = tracedEnvironment(platformEnvironment(platform, m_xvfb.display()));
    environment.insert("VEXDOCS_REVIEW_OUTPUT", output);

    // Held as frame-004.png is to take its name, with the first four frames
    // and snapshot.png in the folder.
    QTemporaryDir traces;
    QVERIFY(traces.isValid());
    const QString trace = traces.filePath("held");
    ChildProcess process;
    process.setWorkingDirectory(base.path());
    startWrapped(process,
                 stoppingPrefix(trace, "renameat", QString(), {"frame-004.png"})
                     + QStringList{launcherPath(), "--vexdocs-review"},
                 environment, QProcess::SeparateChannels);
    QTRY_VERIFY2_WITH_TIMEOUT(stoppedThread(trace) > 0, qPrintable(describeProcessTree(process.processId())),
                              Ceiling::Run);
    QVERIFY(QFileInfo::exists(QDir(output).filePath("frame-003.png")));

    const QString moved = base.filePath("moved");
    QVERIFY(QDir().rename(output, moved));
    if (change == "made again") {
        QVERIFY(QDir().mkdir(output));
    } else if (change == "link") {
        QVERIFY(QDir().mkdir(base.filePath("empty")));
        QVERIFY(QFile::link(base.filePath("empty"), output));
    }
    QVERIFY(::kill(pid_t(stoppedThread(trace)), SIGCONT) == 0);
    const RunOutcome outcome = outcomeOf(process);

    QVERIFY2(outcome.exitCode == 3, qPrintable(outcome.describe()));
    QString line = "corvane-launcher: the review folder was moved or replaced during the run: " + output;
    if (atPath == "nothing")
        line += ": " + qt_error_string(ENOENT);
    QCOMPARE(outcome.lines, QStringList{line});
    // Nothing at the path; every picture in the folder the review held, and no report.
    if (atPath == "nothing")
        QVERIFY(!QFileInfo::exists(output));
    else
        QCOMPARE(filesIn(output), QStringList());
    QStringList pictures = reviewFileNames();
    pictures.removeAll("runtime.json");
    QCOMPARE(filesIn(moved), pictures);
}

QTEST_GUILESS_MAIN(tst_ReviewProcess)
#include "tst_reviewprocess.moc"
