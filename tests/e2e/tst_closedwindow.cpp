#include "ceilings.h"
#include "childprocess.h"
#include "launcherprocess.h"
#include "testfiles.h"
#include "x11client.h"
#include "xvfbserver.h"

#include <QtTest>

// Closing the window of a scripted run before the run has finished: the run
// fails with its mode's code and leaves no report.
namespace {

// Window point of "×", which closes the window.
const QPoint CloseButton(902, 176);

const QByteArray EarlierReport = "{\n"
                                 "    \"animation_frames_differ\": true,\n"
                                 "    \"controls_drag_icon_alpha\": true,\n"
                                 "    \"passed\": true\n"
                                 "}\n";

enum class CloseBy {
    WindowManagerAtOnce, // asked to close the moment it is mapped
    CloseButtonLater,    // "×" clicked once the review has saved a few frames
};

} // namespace

Q_DECLARE_METATYPE(CloseBy)

class tst_ClosedWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void scriptedRunFails_data();
    void scriptedRunFails();

private:
    bool clickAt(const QPoint &point);

    XvfbServer m_xvfb;
};

void tst_ClosedWindow::initTestCase()
{
    QVERIFY2(QFileInfo(launcherPath()).isExecutable(), qPrintable(launcherPath()));
    QVERIFY2(m_xvfb.start(), qPrintable(m_xvfb.errorString()));
}

bool tst_ClosedWindow::clickAt(const QPoint &point)
{
    ChildProcess xdotool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_xvfb.display());
    xdotool.setProcessEnvironment(environment);
    xdotool.start(QStringLiteral("xdotool"), {"mousemove", "--sync", QString::number(point.x()),
                                               QString::number(point.y()), "click", "1"});
    return xdotool.waitForFinished(Ceiling::Step) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

void tst_ClosedWindow::scriptedRunFails_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CloseBy>("closeBy");
    QTest::addColumn<int>("exitCode");

    // The verification ends the program about a second after the window shows,
    // the snapshot about half a second after: a close the moment the window is
    // mapped comes long before either.
    QTest::newRow("verify") << QStringList{"--verify"} << CloseBy::WindowManagerAtOnce << 1;
    QTest::newRow("snapshot") << QStringList{"--snapshot"} << CloseBy::WindowManagerAtOnce << 1;
    QTest::newRow("review") << QStringList{"--vexdocs-review"} << CloseBy::WindowManagerAtOnce << 4;
    QTest::newRow("review, closed with ×") << QStringList{"--vexdocs-review"} << CloseBy::CloseButtonLater << 4;
    // Without a scripted mode a closed window ends the program with 0, even
    // when it is closed while it comes up.
    QTest::newRow("no option") << QStringList() << CloseBy::WindowManagerAtOnce << 0;
    // The verification would have ended the program: its code counts.
    QTest::newRow("verify with review") << QStringList{"--vexdocs-review", "--verify"} << CloseBy::WindowManagerAtOnce
                                        << 1;
}

void tst_ClosedWindow::scriptedRunFails()
{
    QFETCH(QStringList, arguments);
    QFETCH(CloseBy, closeBy);
    QFETCH(int, exitCode);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // An earlier verification's report is gone before the window shows, so a
    // run closed at once leaves none that claims success either.
    if (arguments.contains("--verify"))
        QVERIFY(writeFile(folder.filePath("verification.json"), EarlierReport));
    X11Client client(m_xvfb.display());
    QVERIFY(client.isConnected());
    ChildProcess process;
    startLauncher(process, arguments, xcbEnvironment(m_xvfb.display()), folder.path(), QProcess::SeparateChannels);
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));

    const QDir review(folder.filePath("vexdocs-review"));
    if (closeBy == CloseBy::WindowManagerAtOnce) {
        QVERIFY2(client.closeWhenMapped(process.processId(), Ceiling::Run).mapped,
                 process.readAllStandardError().constData());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(review.filePath("frame-002.png")), Ceiling::Run);
        const X11WindowInfo window = client.findWindowOf(process.processId());
        QVERIFY(window.mapped);
        QVERIFY(clickAt(window.geometry.topLeft() + CloseButton));
    }

    const RunOutcome outcome = outcomeOf(process);
    QVERIFY2(outcome.exitCode == exitCode, qPrintable(outcome.describe()));
    // A scripted run says why it failed; a closed window is the way to end the
    // program without one.
    const QStringList said = exitCode == 0 ? QStringList()
                                           : QStringList{"corvane-launcher: the window was closed before the "
                                                         "scripted run had finished"};
    QCOMPARE(outcome.lines, said);

    // Nothing that tells of a finished run: no report and no picture of the
    // working folder; the review's folder holds at most the frames it saved.
    QStringList left = filesIn(folder.path());
    if (arguments.contains("--vexdocs-review"))
        QVERIFY(left.removeOne("vexdocs-review"));
    QCOMPARE(left, QStringList());
    QStringList frames = filesIn(review.path());
    frames.removeOne("snapshot.png");
    QCOMPARE(frames, frameFileNames(frames.size()));
    QVERIFY2(frames.size() < 24, qPrintable(frames.join(' ')));
    if (closeBy == CloseBy::CloseButtonLater)
        QVERIFY(frames.size() >= 3);
}

QTEST_GUILESS_MAIN(tst_ClosedWindow)
#include "tst_closedwindow.moc"
