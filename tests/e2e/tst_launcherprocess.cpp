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
    QTemporaryDir folder;
    ChildProcess reference;
    startLauncher(reference, {"--verify"}, environment, folder.path());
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
    void platformWithoutFonts_data();
    void platformWithoutFonts();
    void minimalPlatformWithFonts_data();
    void minimalPlatformWithFonts();

private:
    XvfbServer m_xvfb;
};

void tst_LauncherProcess::initTestCase()
{
    QVERIFY2(QFileInfo(launcherPath()).isExecutable(), qPrintable(launcherPath()));
    QVERIFY2(m_xvfb.start(), qPrintable(m_xvfb.errorString()));
}

void tst_LauncherProcess::showsFramelessTranslucentWindowUnderX11()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    ChildProcess process;
    startLauncher(process, {}, xcbEnvironment(m_xvfb.display()), folder.path());
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));

    X11Client client(m_xvfb.display());
    QVERIFY(client.isConnected());
    const X11WindowInfo window = client.waitForWindowOf(process.processId());
    QVERIFY2(window.mapped, process.readAllStandardError().constData());
    QCOMPARE(window.geometry.size(), QSize(960, 640));
    QCOMPARE(window.depth, 32); // an ARGB visual: per-pixel transparency
    QVERIFY(window.decorationsOff);
    QCOMPARE(window.title, QStringLiteral("Corvane — Ilvarth · Preview"));

    // Still running once the skin shows, then closed as a window manager would close it.
    const QRect sky(window.geometry.topLeft() + QPoint(330, 70), QSize(450, 100));
    QTRY_VERIFY_WITH_TIMEOUT(client.grabScreen(sky).pixel(200, 50) != qRgb(0, 0, 0), Ceiling::Step);
    QCOMPARE(process.state(), QProcess::Running);
    client.requestClose(window.id);
    QVERIFY(process.finishesWithin(Ceiling::Step));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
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
    const auto painted = [&] {
        first = client.grabScreen(sky);
        return !first.isNull() && first.pixel(200, 50) != qRgb(0, 0, 0);
    };
    QTRY_VERIFY_WITH_TIMEOUT(painted(), Ceiling::Step);
    QTRY_VERIFY_WITH_TIMEOUT(client.grabScreen(sky) != first, Ceiling::Step);

    client.requestClose(window.id);
    QVERIFY(process.finishesWithin(Ceiling::Step));
    QCOMPARE(process.exitCode(), 0);
}

void tst_LauncherProcess::ignoresNearMissOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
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
    process.kill();
    process.waitForFinished();
}

void tst_LauncherProcess::platformWithoutFonts_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("no option") << QStringList() << 1;
    QTest::newRow("verify") << QStringList{"--verify"} << 1;
    QTest::newRow("snapshot") << QStringList{"--snapshot"} << 1;
    QTest::newRow("review") << QStringList{"--vexdocs-review"} << 4;
}

// Qt's "minimal" platform offers no fonts and takes no application fonts;
// Qt WebKit would crash on the news page. The program says so and fails.
void tst_LauncherProcess::platformWithoutFonts()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcessEnvironment environment = offscreenEnvironment();
    environment.insert("QT_QPA_PLATFORM", "minimal");
    ChildProcess process;
    startLauncher(process, arguments, environment, folder.path(), QProcess::SeparateChannels);
    QVERIFY(process.finishesWithin(Ceiling::Run));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(errors.contains("corvane-launcher: the platform \"minimal\" offers no fonts"), qPrintable(errors));
    QCOMPARE(filesIn(folder.path()), QStringList());
}

void tst_LauncherProcess::minimalPlatformWithFonts_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("files");

    QTest::newRow("verify") << QStringList{"--verify"}
                            << QStringList{"verification.json", "verify-frame-a.png", "verify-frame-b.png"};
    QTest::newRow("snapshot") << QStringList{"--snapshot"} << QStringList{"CORVANE_ILVARTH_demo_ver_1.png"};
    QTest::newRow("review") << QStringList{"--vexdocs-review"} << QStringList{"vexdocs-review"};
}

// The same platform with its fonts switched on ("minimal:enable_fonts") offers
// the system's fonts: the scripted modes run there as they do anywhere else.
void tst_LauncherProcess::minimalPlatformWithFonts()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, files);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcessEnvironment environment = offscreenEnvironment();
    environment.insert("QT_QPA_PLATFORM", "minimal:enable_fonts");
    ChildProcess process;
    startLauncher(process, arguments, environment, folder.path(), QProcess::SeparateChannels);
    QVERIFY(process.finishesWithin(Ceiling::Run));
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(!errors.contains("offers no fonts"), qPrintable(errors));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    QCOMPARE(filesIn(folder.path()), files);
    for (const QString &name : files) {
        if (name.endsWith(".png"))
            QCOMPARE(QImage(folder.filePath(name)).size(), QSize(960, 640));
    }
    if (files.contains("verification.json")) {
        const QByteArray report = readFile(folder.filePath("verification.json"));
        QVERIFY2(QJsonDocument::fromJson(report)["passed"] == QJsonValue(true), report.constData());
    }
    if (files.contains("vexdocs-review"))
        QCOMPARE(filesIn(folder.filePath("vexdocs-review")), reviewFileNames());
}

QTEST_GUILESS_MAIN(tst_LauncherProcess)
#include "tst_launcherprocess.moc"
