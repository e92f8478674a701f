/*
 * Runs the launcher as a separate process and judges it from outside: by its window on a virtual X
 * display, its exit code, its output and the files in the folder handed to it. One X server is
 * started before the tests and shared by those that need a real window. Each test makes its own
 * folder and process, so no launcher state carries over. The X11 tests find the window by process
 * id, check it, ask it to close and wait for the exit. The others run on Qt's offscreen or minimal
 * platform, where no X window can be looked up.
 */
#include "ceilings.h"
#include "childprocess.h"
#include "launcherprocess.h"
#include "testfiles.h"
#include "x11client.h"
#include "xvfbserver.h"

#include <QtTest>

namespace {

// Runs "--verify" to its end beside the run under test, on the same platform
// and the same machine: once it has ended, any scripted mode that a near-miss
// option had started by mistake would have shown itself, however busy the
// machine is.
bool scriptedRunEnds(const QProcessEnvironment &environment)
{
    // A folder of its own keeps the reference run's files out of the folder under test, which
    // callers expect to stay empty.
    QTemporaryDir folder;
    ChildProcess reference;
    startLauncher(reference, {"--verify"}, environment, folder.path());
    // The order matters: status and code mean something only once the process has ended, and the
    // code only after a normal exit.
    return reference.finishesWithin(Ceiling::Run) && reference.exitStatus() == QProcess::NormalExit
        && reference.exitCode() == 0;
}

} // namespace

class tst_LauncherProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void showsFramelessTranslucentWindowUnderX11();
    void skinAnimatesUnderX11();
    void ignoresNearMissOptions_data();
    void ignoresNearMissOptions();
    void runsHeadless();
    void minimalPlatform_data();
    void minimalPlatform();

private:
    // Must be running before a test asks for its display, which initTestCase() ensures.
    XvfbServer m_xvfb;
};

// A failed check here makes Qt Test skip the test functions, so a missing executable or X server
// is reported once and not as many unrelated failures.
void tst_LauncherProcess::initTestCase()
{
    QVERIFY2(QFileInfo(launcherPath()).isExecutable(), qPrintable(launcherPath()));
    QVERIFY2(m_xvfb.start(), qPrintable(m_xvfb.errorString()));
}

void tst_LauncherProcess::showsFramelessTranslucentWindowUnderX11()
{
    // Declared before the process and so destroyed after it, also when a failed check returns
    // early.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    ChildProcess process;
    startLauncher(process, {}, xcbEnvironment(m_xvfb.display()), folder.path());
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));

    X11Client client(m_xvfb.display());
    QVERIFY(client.isConnected());
    const X11WindowInfo window = client.waitForWindowOf(process.processId());
    // An unmapped window fails with the launcher's own error output as the message.
    QVERIFY2(window.mapped, process.readAllStandardError().constData());
    QCOMPARE(window.geometry.size(), QSize(960, 640));
    QCOMPARE(window.depth, 32); // an ARGB visual: per-pixel transparency
    QVERIFY(window.decorationsOff);
    QCOMPARE(window.title, QStringLiteral("Corvane — Ilvarth · Preview"));

    // Still running once the skin shows, then closed as a window manager would close it.
    const QRect sky(window.geometry.topLeft() + QPoint(330, 70), QSize(450, 100));
    // Polls until something other than black is on screen. Pixel (200, 50) of the grab is (530,
    // 120) in the window: 330 + 200 and 70 + 50.
    QTRY_VERIFY_WITH_TIMEOUT(client.grabScreen(sky).pixel(200, 50) != qRgb(0, 0, 0), Ceiling::Step);
    QCOMPARE(process.state(), QProcess::Running);
    client.requestClose(window.id);
    QVERIFY(process.finishesWithin(Ceiling::Step));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // A plain run, without options, must leave nothing behind.
    QVERIFY(filesIn(folder.path()).isEmpty());
}

void tst_LauncherProcess::skinAnimatesUnderX11()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    ChildProcess process;
    startLauncher(process, {}, xcbEnvironment(m_xvfb.display()), folder.path());
    QVERIFY(process.waitForStarted());
    X11Client client(m_xvfb.display());
    const X11WindowInfo window = client.waitForWindowOf(process.processId());
    QVERIFY2(window.mapped, process.readAllStandardError().constData());

    // The sky under the roof, where embers rise and no control lies: once the
    // skin shows there, the screen keeps changing on its own.
    const QRect sky(window.geometry.topLeft() + QPoint(330, 70), QSize(450, 100));
    QImage first;
    // Each poll overwrites the captured image, so after success it holds a painted frame and not
    // an earlier black one. The null check comes first because a null image has no pixel to read.
    const auto painted = [&] {
        first = client.grabScreen(sky);
        return !first.isNull() && first.pixel(200, 50) != qRgb(0, 0, 0);
    };
    QTRY_VERIFY_WITH_TIMEOUT(painted(), Ceiling::Step);
    // Compares fresh grabs with the kept frame; one differing pixel is enough.
    QTRY_VERIFY_WITH_TIMEOUT(client.grabScreen(sky) != first, Ceiling::Step);

    client.requestClose(window.id);
    QVERIFY(process.finishesWithin(Ceiling::Step));
    QCOMPARE(process.exitCode(), 0);
}

void tst_LauncherProcess::ignoresNearMissOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Each row passes several near misses in one run: if any of them were taken for a real option,
    // the checks on the window, the running state or the empty folder could show it.
    QTest::newRow("letter case") << QStringList{"--Verify", "--SNAPSHOT", "--Vexdocs-Review"};
    QTest::newRow("one dash") << QStringList{"-verify", "-snapshot", "-vexdocs-review"};
    QTest::newRow("with values") << QStringList{"--verify=1", "--snapshot=", "--vexdocs-review=out"};
    QTest::newRow("unknown") << QStringList{"--help", "x", "", "--"};
}

void tst_LauncherProcess::ignoresNearMissOptions()
{
    QFETCH(QStringList, arguments);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    ChildProcess process;
    startLauncher(process, arguments, xcbEnvironment(m_xvfb.display()), folder.path());
    QVERIFY(process.waitForStarted());
    X11Client client(m_xvfb.display());
    const X11WindowInfo window = client.waitForWindowOf(process.processId());
    QVERIFY2(window.mapped, process.readAllStandardError().constData());

    // Started only after the window is up, so the launcher has had at least a whole scripted run's
    // time before its state and folder are checked.
    QVERIFY(scriptedRunEnds(xcbEnvironment(m_xvfb.display())));
    QCOMPARE(process.state(), QProcess::Running);
    QVERIFY(filesIn(folder.path()).isEmpty());

    client.requestClose(window.id);
    QVERIFY(process.finishesWithin(Ceiling::Step));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void tst_LauncherProcess::runsHeadless()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    ChildProcess process;
    startLauncher(process, {}, offscreenEnvironment(), folder.path());
    QVERIFY(process.waitForStarted());
    // Without an option the program lives until its window is closed.
    QVERIFY(scriptedRunEnds(offscreenEnvironment()));
    QCOMPARE(process.state(), QProcess::Running);
    QVERIFY(filesIn(folder.path()).isEmpty());
    // The process is still running here and no X11 client can ask it to close, so it is killed;
    // its exit status is therefore not checked.
    process.kill();
    process.waitForFinished();
}

// The files column is compared as an ordered list, so a row must name its files in the order
// filesIn() returns them.
void tst_LauncherProcess::minimalPlatform_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("files");

    // Qt's "minimal" platform offers no fonts and takes no application fonts;
    // Qt WebKit would crash on the news page. The program says so and fails.
    QTest::newRow("no fonts, no option") << "minimal" << QStringList() << 1 << QStringList();
    QTest::newRow("no fonts, verify") << "minimal" << QStringList{"--verify"} << 1 << QStringList();
    QTest::newRow("no fonts, snapshot") << "minimal" << QStringList{"--snapshot"} << 1 << QStringList();
    // The review mode reports the same failure with its own code, 4 instead of 1.
    QTest::newRow("no fonts, review") << "minimal" << QStringList{"--vexdocs-review"} << 4 << QStringList();
    // With its fonts switched on it offers the system's fonts: the scripted
    // modes run there as they do anywhere else.
    const QString withFonts = QStringLiteral("minimal:enable_fonts");
    QTest::newRow("fonts, verify") << withFonts << QStringList{"--verify"} << 0
                                   << QStringList{"verification.json", "verify-frame-a.png", "verify-frame-b.png"};
    QTest::newRow("fonts, snapshot") << withFonts << QStringList{"--snapshot"} << 0
                                     << QStringList{"CORVANE_ILVARTH_demo_ver_1.png"};
    QTest::newRow("fonts, review") << withFonts << QStringList{"--vexdocs-review"} << 0
                                   << QStringList{"vexdocs-review"};
}

void tst_LauncherProcess::minimalPlatform()
{
    QFETCH(QString, platform);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, files);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcessEnvironment environment = offscreenEnvironment();
    // Replaces only the platform; the rest of the offscreen environment stays.
    environment.insert("QT_QPA_PLATFORM", platform);
    ChildProcess process;
    startLauncher(process, arguments, environment, folder.path(), QProcess::SeparateChannels);
    const RunOutcome outcome = outcomeOf(process);
    QVERIFY2(outcome.exitCode == exitCode, qPrintable(outcome.describe()));
    // The expected output depends only on success: codes 1 and 4 both require this one line, and
    // code 0 requires silence.
    const QStringList said =
        exitCode == 0 ? QStringList()
                      : QStringList{"corvane-launcher: the platform \"minimal\" offers no fonts; the window cannot "
                                    "show its texts"};
    QCOMPARE(outcome.lines, said);

    QCOMPARE(filesIn(folder.path()), files);
    for (const QString &name : files) {
        // An image that can't be read has size 0 x 0, so a damaged file fails here too.
        if (name.endsWith(".png"))
            QCOMPARE(QImage(folder.filePath(name)).size(), QSize(960, 640));
    }
    if (files.contains("verification.json")) {
        const QByteArray report = readFile(folder.filePath("verification.json"));
        // Only the JSON value true passes. Malformed JSON or a missing key yields no such value
        // and fails, with the report as the message.
        QVERIFY2(QJsonDocument::fromJson(report)["passed"] == QJsonValue(true), report.constData());
    }
    if (files.contains("vexdocs-review"))
        QCOMPARE(filesIn(folder.filePath("vexdocs-review")), reviewFileNames());
}

// Creates only a core application, so the test program needs no display of its own; QImage works
// without a GUI application.
QTEST_GUILESS_MAIN(tst_LauncherProcess)
#include "tst_launcherprocess.moc"
