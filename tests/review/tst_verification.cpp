/*
 * Runs the launcher's self-check in a real window and judges it by what it leaves behind: the exit
 * code, a JSON report, two frame pictures, the lines on standard error and the state of the
 * window. verify() starts the run and waits for its exit code. checks() breaks one thing at a time
 * before the run and expects the matching part of the report to turn false, while other tests put
 * old files or folders in the way. The output names are relative, so init() sets up the working
 * folder before the window.
 */
#include "review/verification.h"

#include "appexit.h"
#include "launcherprocess.h"
#include "standarderror.h"
#include "testfiles.h"
#include "testlauncher.h"
#include "ui_updater.h"

#include <QtTest>

#include <memory>

class tst_Verification : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void reportBytes_data();
    void reportBytes();

    void checks_data();
    void checks();
    void leavesWindowAsTheRunMadeIt();
    void replacesEarlierFiles();
    void unwrittenFileFailsTheRun_data();
    void unwrittenFileFailsTheRun();

private:
    int verify();

    // Outlives the launcher, which is declared after it and therefore destroyed first.
    std::unique_ptr<WorkingFolder> m_folder;
    std::unique_ptr<TestLauncher> m_launcher;
};

void tst_Verification::init()
{
    m_folder = std::make_unique<WorkingFolder>();
    QVERIFY(m_folder->isValid());
    // The skin stays animated here, because the two frames of a run can differ only while it
    // moves; checks() switches it off for the "still" rows.
    m_launcher = std::make_unique<TestLauncher>();
    m_launcher->window.move(40, 30);
    m_launcher->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_launcher->window));
}

void tst_Verification::cleanup()
{
    m_launcher.reset();
    m_folder.reset();
}

int tst_Verification::verify()
{
    return runUntilExit([this] { runVerification(&m_launcher->window, &m_launcher->ui); });
}

// The four rows are the full truth table: "passed" is true only if both inputs are. Keys,
// indentation and the final line break are compared byte for byte, so a change in the JSON layout
// fails here first.
void tst_Verification::reportBytes_data()
{
    QTest::addColumn<bool>("checksPassed");
    QTest::addColumn<bool>("framesDiffer");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("all passed") << true << true
                                << QByteArray("{\n"
                                              "    \"animation_frames_differ\": true,\n"
                                              "    \"controls_drag_icon_alpha\": true,\n"
                                              "    \"passed\": true\n"
                                              "}\n");
    QTest::newRow("checks failed") << false << true
                                   << QByteArray("{\n"
                                                 "    \"animation_frames_differ\": true,\n"
                                                 "    \"controls_drag_icon_alpha\": false,\n"
                                                 "    \"passed\": false\n"
                                                 "}\n");
    QTest::newRow("frames equal") << true << false
                                  << QByteArray("{\n"
                                                "    \"animation_frames_differ\": false,\n"
                                                "    \"controls_drag_icon_alpha\": true,\n"
                                                "    \"passed\": false\n"
                                                "}\n");
    QTest::newRow("nothing passed") << false << false
                                    << QByteArray("{\n"
                                                  "    \"animation_frames_differ\": false,\n"
                                                  "    \"controls_drag_icon_alpha\": false,\n"
                                                  "    \"passed\": false\n"
                                                  "}\n");
}

void tst_Verification::reportBytes()
{
    QFETCH(bool, checksPassed);
    QFETCH(bool, framesDiffer);
    QFETCH(QByteArray, bytes);
    QCOMPARE(verificationReport(checksPassed, framesDiffer), bytes);
}

// Names a fault and the two report values it should lead to. The faults in the window's controls,
// icon and drag turn only the first value false, the still skin only the second, and the last row
// shows that the two are judged independently.
void tst_Verification::checks_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("checksPassed");
    QTest::addColumn<bool>("framesDiffer");

    QTest::newRow("sound window") << QString() << true << true;
    QTest::newRow("no icon") << "no icon" << false << true;
    QTest::newRow("opaque window") << "opaque" << false << true;
    QTest::newRow("radio buttons not exclusive") << "radio" << false << true;
    QTest::newRow("pause keeps its text") << "pause" << false << true;
    QTest::newRow("start shows no DEMO") << "start" << false << true;
    QTest::newRow("no drag filter") << "no drag" << false << true;
    QTest::newRow("drag by another distance") << "drag off" << false << true;
    QTest::newRow("still skin") << "still" << true << false;
    QTest::newRow("still skin and no icon") << "still, no icon" << false << false;
}

void tst_Verification::checks()
{
    QFETCH(QString, fault);
    QFETCH(bool, checksPassed);
    QFETCH(bool, framesDiffer);

    // Moves the window one pixel further than the cursor went, after the
    // window's own filter has moved it.
    class Overshoot : public QObject
    {
    public:
        // A local class cannot use Q_OBJECT, but it needs none: eventFilter() is a plain virtual
        // function.
        explicit Overshoot(QWidget *window) : m_window(window) {}
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // Installed on the application, the filter sees the events of other objects too, so it
            // picks out the window. Returning false lets the release travel on, and the drag ends
            // as usual.
            if (watched == m_window && event->type() == QEvent::MouseButtonRelease)
                m_window->move(m_window->pos() + QPoint(1, 0));
            return false;
        }
        QWidget *m_window;
    } overshoot(&m_launcher->window);

    // contains() and not ==, because the last row combines this fault with the still skin.
    if (fault.contains("no icon"))
        m_launcher->window.setWindowIcon(QIcon());
    if (fault == "opaque")
        m_launcher->window.setAttribute(Qt::WA_TranslucentBackground, false);
    // Without auto-exclusion, checking one radio button no longer unchecks the other.
    if (fault == "radio")
        m_launcher->ui.rbtnResolution1024->setAutoExclusive(false);
    // disconnect() without arguments cuts everything connected to the button's signals, so a click
    // still happens but changes no text.
    if (fault == "pause")
        m_launcher->ui.btnStartStop->disconnect();
    if (fault == "start")
        m_launcher->ui.btnStartGame->disconnect();
    if (fault == "no drag")
        m_launcher->window.draggable = false;
    if (fault == "drag off")
        qApp->installEventFilter(&overshoot);
    if (fault.contains("still"))
        m_launcher->skin->animated = false;

    const QPoint start = m_launcher->window.pos();
    StandardErrorCapture errors;
    QVERIFY(errors.isCapturing());
    // The code is kept and compared later, so that the filter is removed before a failing
    // comparison can leave the function.
    const int code = verify();
    qApp->removeEventFilter(&overshoot);

    // The expected text comes from the function that reportBytes() pins down, so only the two
    // values are in question here.
    QCOMPARE(readFile("verification.json"), verificationReport(checksPassed, framesDiffer));
    QCOMPARE(code, checksPassed && framesDiffer ? 0 : 1);
    // A run that fails says so in one line; one that passes says nothing.
    const QStringList said = launcherLines(errors.text());
    // Must come before said.first(): a failed comparison returns from the test, and the empty list
    // is never asked for an element.
    QCOMPARE(said.size(), code == 0 ? 0 : 1);
    if (code != 0)
        QVERIFY2(said.first().startsWith("corvane-launcher: the verification did not pass: "),
                 qPrintable(said.first()));

    // A failed check stops nothing: every click, the drag and both frames happen.
    if (!fault.contains("drag"))
        QCOMPARE(m_launcher->window.pos(), start + QPoint(35, 20));
    QVERIFY(!m_launcher->run->isActive());
    // A missing or unreadable file gives a null image of size 0 by 0, which the size comparisons
    // below catch.
    const QImage frameA(QStringLiteral("verify-frame-a.png"));
    const QImage frameB(QStringLiteral("verify-frame-b.png"));
    QCOMPARE(frameA.size(), m_launcher->window.size());
    QCOMPARE(frameB.size(), m_launcher->window.size());
    QCOMPARE(frameA != frameB, framesDiffer);
}

void tst_Verification::leavesWindowAsTheRunMadeIt()
{
    // A child of the window with an interval one millisecond away from that of the update run. A
    // run that stopped the window's timers without looking at the exact interval would stop this
    // one as well.
    QTimer other;
    other.setParent(&m_launcher->window);
    other.start(91);

    QCOMPARE(verify(), 0);
    // The clicks of the run are not undone: the other resolution stays chosen, and the button and
    // the label keep the texts that the clicks gave them.
    QVERIFY(m_launcher->ui.rbtnResolution1024->isChecked());
    QVERIFY(!m_launcher->ui.rbtnResolution800->isChecked());
    QCOMPARE(m_launcher->ui.btnStartStop->text(), QStringLiteral("Dừng Lại"));
    QVERIFY(m_launcher->ui.lblUpdateMsg2->text().startsWith("DEMO"));
    // Only the 90 ms update run is stopped; any other timer keeps going.
    QVERIFY(!m_launcher->run->isActive());
    QVERIFY(other.isActive());
}

void tst_Verification::replacesEarlierFiles()
{
    for (const char *name : {"verification.json", "verify-frame-a.png", "verify-frame-b.png"}) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Far longer than the report, so that a file overwritten without being cut to its new
        // length would show the remaining x at its end.
        file.write(QByteArray(100000, 'x'));
    }
    QCOMPARE(verify(), 0);
    QCOMPARE(readFile("verification.json"), verificationReport(true, true));
    QCOMPARE(QImage(QStringLiteral("verify-frame-a.png")).size(), m_launcher->window.size());
    QCOMPARE(QImage(QStringLiteral("verify-frame-b.png")).size(), m_launcher->window.size());
    // Exactly three names: the old files were replaced in place, and nothing temporary stays
    // beside them.
    QCOMPARE(filesIn(m_folder->path()), (QStringList{"verification.json", "verify-frame-a.png", "verify-frame-b.png"}));
}

void tst_Verification::unwrittenFileFailsTheRun_data()
{
    QTest::addColumn<QString>("blocked");
    QTest::newRow("frame A") << "verify-frame-a.png";
    QTest::newRow("frame B") << "verify-frame-b.png";
    QTest::newRow("report") << "verification.json";
}

void tst_Verification::unwrittenFileFailsTheRun()
{
    QFETCH(QString, blocked);
    // A folder in the way refuses the file whoever runs the test.
    QVERIFY(QDir().mkdir(blocked));

    StandardErrorCapture errors;
    QVERIFY(errors.isCapturing());
    // The exact comparison below allows one line only, naming the blocked file.
    // qt_error_string(EISDIR) supplies the system's own wording, so the test does not depend on
    // its language.
    QCOMPARE(verify(), 1);
    QCOMPARE(launcherLines(errors.text()), QStringList{QStringLiteral("corvane-launcher: cannot write %1: %2")
                                                           .arg(blocked, qt_error_string(EISDIR))});
    // The run must not clear the way by removing what occupies the name.
    QVERIFY(QFileInfo(blocked).isDir());
    // Whatever frame could be written was; a report comes only beside both frames.
    if (blocked != "verification.json")
        QVERIFY(!QFileInfo::exists("verification.json"));
    // With frame A blocked, frame B must still be there in full size, and the other way round;
    // with only the report blocked, both are checked.
    for (const QString &frame : {QStringLiteral("verify-frame-a.png"), QStringLiteral("verify-frame-b.png")}) {
        if (frame != blocked)
            QCOMPARE(QImage(frame).size(), m_launcher->window.size());
    }
}

QTEST_MAIN(tst_Verification)
#include "tst_verification.moc"
