/*
 * Checks how the launcher's window is built and shown, how the command line picks a scripted mode,
 * and which exit code a run ends with. Table-driven tests come in pairs: a slot ending in _data
 * fills the rows, and the slot of the same name fetches one row per call. Each window test builds
 * its own window with buildLauncherWindow. BuiltLauncher stops there and leaves the rest to
 * runLauncher, while ShownLauncher also shows the window and lets a test move the update run on by
 * hand, one timeout at a time. The stepping tests click and step without running the event loop in
 * between, so the real timer cannot add steps of its own.
 */
#include "ceilings.h"
#include "app/startup.h"
#include "applicationtestmain.h"
#include "launcher/demorun.h"
#include "launcher/demowindow.h"
#include "launcher/newspanel.h"
#include "review/scriptedexit.h"
#include "testfiles.h"
#include "ui_updater.h"

#include <QtTest>
#include <QtWidgets>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

// QTest::addColumn and QFETCH go through the meta-type system, which rejects an enum at compile
// time unless it is declared here, outside any namespace.
Q_DECLARE_METATYPE(ScriptedMode)

namespace {

// The launcher as start-up builds it, not yet shown.
struct BuiltLauncher
{
    BuiltLauncher() { buildLauncherWindow(window, ui, recorded); }

    // Declared first, so destroyed last: the recorded sheets, keyed by button pointers, are gone
    // before the window deletes its buttons.
    DemoWindow window;
    Ui_Updater ui;
    ButtonStyleSheets recorded;
};

// When closedWindowEndsTheProgram closes the window: ComingUp is a queued call posted before
// runLauncher starts, InLoop a 50 ms single shot.
enum class CloseAt {
    ComingUp, // before the event loop runs
    InLoop,   // a little later, if the window has come up by then
};

// The launcher as start-up leaves it, shown.
struct ShownLauncher
{
    ShownLauncher()
    {
        buildLauncherWindow(window, ui, recorded);
        // The tests step the run by hand and compare with the phase they stepped
        // to: the real timer must not tick while the window comes up, however
        // long that takes on a busy machine.
        const QList<QTimer *> timers = runTimers();
        for (QTimer *timer : timers)
            timer->stop();
        window.show();
        // One round of events delivers what showing the window has posted, so tests find it shown
        // and laid out.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // The tests expect a running timer. start() without an argument keeps the interval and
        // counts it afresh, so the next real tick is a full 90 ms away and needs an event loop to
        // arrive.
        for (QTimer *timer : timers)
            timer->start();
    }

    // Finds the update run's timer by its 90 ms interval, at any depth below the window. If the
    // run's interval changes, this must change with it: the list would be empty, and the callers
    // take first() without a check. shownWindowButtonsCursorsAndTips verifies that there is
    // exactly one.
    QList<QTimer *> runTimers() const
    {
        QList<QTimer *> found;
        const auto timers = window.findChildren<QTimer *>();
        for (QTimer *timer : timers) {
            if (timer->interval() == 90)
                found << timer;
        }
        return found;
    }

    // Emits the timer's timeout signal by name, whether or not the timer is active. Everything
    // lives in one thread, so the connected slots have run by the time this returns. From a fresh
    // window, step(49) lands on phase 49.
    void step(int count)
    {
        for (int i = 0; i < count; ++i)
            QMetaObject::invokeMethod(runTimers().first(), "timeout");
    }

    // The two status lines and the two bar values as strings, so that a single comparison covers
    // them all. The order must match shownAt(): status, detail, total, current.
    QStringList shown() const
    {
        return {ui.lblUpdateMsg1->text(), ui.lblUpdateMsg2->text(), QString::number(ui.downloadProgress_Total->value()),
                QString::number(ui.downloadProgress_Current->value())};
    }

    // The expected values come from demoStepAt itself, so a comparison checks which phase is
    // shown, not whether the phase's texts are right.
    static QStringList shownAt(int phase)
    {
        const DemoStep step = demoStepAt(phase);
        return {step.status, step.detail, QString::number(step.total), QString::number(step.current)};
    }

    DemoWindow window;
    Ui_Updater ui;
    ButtonStyleSheets recorded;
};

} // namespace

// Placed after the unnamed namespace closes, since the macro specialises a Qt template and must
// stand at global scope.
Q_DECLARE_METATYPE(CloseAt)

class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    void applicationAsTheLauncherNeedsIt();
    void scriptedMode_data();
    void scriptedMode();
    void unfinishedRunExitCode_data();
    void unfinishedRunExitCode();
    void closedWindowEndsTheProgram_data();
    void closedWindowEndsTheProgram();
    void firstFinishedModeDecides();
    void problemLineStaysOneLine_data();
    void problemLineStaysOneLine();
    void windowBeforeItIsShown();
    void recordsEveryButtonSheet();
    void shownWindowCarriesTheFormSheets();
    void shownWindowButtonsCursorsAndTips();
    void shownWindowShowsTheStyledSecondNewsPage();
    void pauseButtonOnlyPausesAndResumes();
    void pauseButtonResumesAfterStartGame();
};

void tst_Startup::applicationAsTheLauncherNeedsIt()
{
    QVERIFY(QCoreApplication::testAttribute(Qt::AA_DisableHighDpiScaling));
    QVERIFY(QFontDatabase().families().contains(QStringLiteral("Tahoma")));
    // The family alone could be there with just a regular face, so the bold one is asked for
    // separately.
    QVERIFY(QFontDatabase().styles(QStringLiteral("Tahoma")).contains(QStringLiteral("Bold")));
    QVERIFY(!QApplication::font().family().isEmpty());
    QVERIFY(platformHasFonts());
}

void tst_Startup::scriptedMode_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<ScriptedMode>("mode");

    const QString program = QStringLiteral("/usr/bin/corvane-launcher");
    QTest::newRow("no option") << QStringList{program} << ScriptedMode::None;
    QTest::newRow("verify") << QStringList{program, "--verify"} << ScriptedMode::Verify;
    QTest::newRow("snapshot") << QStringList{program, "--snapshot"} << ScriptedMode::Snapshot;
    QTest::newRow("verify wins, given first") << QStringList{program, "--verify", "--snapshot"} << ScriptedMode::Verify;
    QTest::newRow("verify wins, given last") << QStringList{program, "--snapshot", "--verify"} << ScriptedMode::Verify;
    QTest::newRow("verify twice") << QStringList{program, "--verify", "--verify"} << ScriptedMode::Verify;
    QTest::newRow("anywhere among others") << QStringList{program, "x", "--snapshot", "-y"} << ScriptedMode::Snapshot;
    // The review has its own option and exit code, but it is not a ScriptedMode; only a --verify
    // or --snapshot beside it changes the answer.
    QTest::newRow("review alone is not a start-up mode") << QStringList{program, "--vexdocs-review"} << ScriptedMode::None;
    QTest::newRow("review with verify") << QStringList{program, "--vexdocs-review", "--verify"} << ScriptedMode::Verify;
    // From here to "joined" are near misses: an option counts only as a whole argument, letter for
    // letter, with no value or blanks attached.
    QTest::newRow("letter case") << QStringList{program, "--Verify", "--SNAPSHOT"} << ScriptedMode::None;
    QTest::newRow("one dash") << QStringList{program, "-verify", "-snapshot"} << ScriptedMode::None;
    QTest::newRow("with a value") << QStringList{program, "--verify=1", "--snapshot=yes"} << ScriptedMode::None;
    QTest::newRow("blank around") << QStringList{program, " --verify", "--snapshot "} << ScriptedMode::None;
    QTest::newRow("joined") << QStringList{program, "--verify--snapshot"} << ScriptedMode::None;
    QTest::newRow("empty argument") << QStringList{program, QString()} << ScriptedMode::None;
    // The first argument is searched like the others, not skipped as the program's name.
    QTest::newRow("program named like the option") << QStringList{"--snapshot"} << ScriptedMode::Snapshot;
    QTest::newRow("no arguments at all") << QStringList{} << ScriptedMode::None;
}

void tst_Startup::scriptedMode()
{
    QFETCH(QStringList, arguments);
    QFETCH(ScriptedMode, mode);
    QCOMPARE(scriptedModeFor(arguments), mode);
}

void tst_Startup::unfinishedRunExitCode_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode"); // -1: none, the loop's result stands

    const QString program = QStringLiteral("/usr/bin/corvane-launcher");
    QTest::newRow("no option") << QStringList{program} << -1;
    QTest::newRow("near misses") << QStringList{program, "--Verify", "-snapshot", "--vexdocs-review=x"} << -1;
    QTest::newRow("verify") << QStringList{program, "--verify"} << 1;
    QTest::newRow("snapshot") << QStringList{program, "--snapshot"} << 1;
    QTest::newRow("review") << QStringList{program, "--vexdocs-review"} << 4;
    // The verification or the snapshot would end the program before the review.
    QTest::newRow("review with verify") << QStringList{program, "--vexdocs-review", "--verify"} << 1;
    QTest::newRow("snapshot with review") << QStringList{program, "--snapshot", "--vexdocs-review"} << 1;
}

void tst_Startup::unfinishedRunExitCode()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    // The leading :: is needed because the plain name would find this test slot. An empty optional
    // becomes -1, which is none of the codes expected here (1 and 4).
    QCOMPARE(::unfinishedRunExitCode(arguments).value_or(-1), exitCode);
}

void tst_Startup::closedWindowEndsTheProgram_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CloseAt>("closeAt");
    QTest::addColumn<int>("exitCode");

    const QString program = QStringLiteral("/usr/bin/corvane-launcher");
    // Two moments times four command lines make eight rows, with names such as "verify, in the
    // loop".
    for (const CloseAt at : {CloseAt::ComingUp, CloseAt::InLoop}) {
        const char *when = at == CloseAt::ComingUp ? "while coming up" : "in the loop";
        QTest::addRow("no option, %s", when) << QStringList{program} << at << 0;
        QTest::addRow("verify, %s", when) << QStringList{program, "--verify"} << at << 1;
        QTest::addRow("snapshot, %s", when) << QStringList{program, "--snapshot"} << at << 1;
        QTest::addRow("review, %s", when) << QStringList{program, "--vexdocs-review"} << at << 4;
    }
}

// The verification and the snapshot run 350 and 450 ms after the window shows;
// the window is closed before, and neither runs nor writes anything.
void tst_Startup::closedWindowEndsTheProgram()
{
    QFETCH(QStringList, arguments);
    QFETCH(CloseAt, closeAt);
    QFETCH(int, exitCode);

    WorkingFolder folder;
    QVERIFY(folder.isValid());
    BuiltLauncher launcher;
    DemoWindow *window = &launcher.window;
    // Both ways are set up before runLauncher, which blocks until the program would end. The
    // queued call is delivered as soon as events are processed; the 50 ms timer fires well before
    // the earliest mode at 350 ms.
    if (closeAt == CloseAt::ComingUp)
        QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
    else
        QTimer::singleShot(50, window, [window] { window->close(); });

    QCOMPARE(runLauncher(launcher.window, launcher.ui, arguments), exitCode);
    QVERIFY(launcher.window.isHidden());
    QCOMPARE(filesIn(folder.path()), QStringList());
}

void tst_Startup::firstFinishedModeDecides()
{
    BuiltLauncher launcher;
    DemoWindow *window = &launcher.window;
    // A mode that finishes and a close of the window in the same round of
    // events: the close's quit comes last, yet the mode's code stands.
    QTimer::singleShot(0, window, [window] {
        // The first code, 1, must survive both the later 0 and the quit caused by the close.
        finishScriptedMode(window, 1);
        finishScriptedMode(window, 0);
        window->close();
    });
    const QStringList arguments{QStringLiteral("corvane-launcher"), QStringLiteral("--snapshot")};
    QCOMPARE(runLauncher(launcher.window, launcher.ui, arguments), 1);
    // A snapshot run closed unfinished ends with 1 as well, so the exit code alone would not show
    // that the mode's own code was kept. This does: it would be -1 if none had been recorded.
    QCOMPARE(finishedScriptedModeCode(window).value_or(-1), 1);
}

void tst_Startup::problemLineStaysOneLine_data()
{
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("line");

    const QString gone = QStringLiteral(": No such file or directory");
    // Printable text of any script stays as it is, backslashes included.
    const QString printable = QStringLiteral("cannot write Bắt Đầu\\ảnh.png") + gone;
    QTest::newRow("Vietnamese letters, backslash") << printable << printable;
    QTest::newRow("line feed, carriage return, tab")
        << "cannot write a\nb\rc\td.png" + gone << "cannot write a\\nb\\rc\\td.png" + gone;
    // A terminal would act on these.
    QTest::newRow("escape, delete, C1 next line")
        << QStringLiteral("cannot write \x1b[2J\x7f\u0085.png") + gone
        << "cannot write \\x1b[2J\\x7f\\x85.png" + gone;
    QTest::newRow("line and paragraph separators")
        << QStringLiteral("cannot write a\u2028b\u2029c.png") + gone << "cannot write a\\u2028b\\u2029c.png" + gone;
}

void tst_Startup::problemLineStaysOneLine()
{
    QFETCH(QString, problem);
    QFETCH(QString, line);
    QCOMPARE(oneLine(problem), line);
}

void tst_Startup::windowBeforeItIsShown()
{
    DemoWindow window;
    Ui_Updater ui;
    ButtonStyleSheets recorded;
    buildLauncherWindow(window, ui, recorded);

    QCOMPARE(window.windowTitle(), QStringLiteral("Corvane — Ilvarth · Preview"));
    QVERIFY(!window.windowIcon().isNull());
    QCOMPARE(window.windowIcon().availableSizes(), QList<QSize>{QSize(256, 256)});
    QVERIFY(ui.rbtnResolution1024->isChecked());
    QVERIFY(!ui.rbtnResolution800->isChecked());
    // Building must not show the window; ShownLauncher, for one, relies on stopping the timers
    // between the two.
    QVERIFY(!window.isVisible());
}

void tst_Startup::recordsEveryButtonSheet()
{
    DemoWindow window;
    Ui_Updater ui;
    ButtonStyleSheets recorded;
    buildLauncherWindow(window, ui, recorded);

    // Eleven buttons: seven visible push buttons, two hidden link buttons, two radio buttons.
    QCOMPARE(recorded.size(), 11);
    // A button despite its prefix, so its sheet is recorded too.
    QVERIFY(recorded.contains(ui.lblCurrentProcess));
    QVERIFY(recorded.contains(ui.rbtnResolution800));
    for (auto it = recorded.cbegin(); it != recorded.cend(); ++it) {
        QVERIFY(!it.value().isEmpty());
        QCOMPARE(it.key()->styleSheet(), it.value());
    }
}

// Compares the shown launcher with a form that has only been through setupUi, so any sheet that
// start-up or showing alters or loses stands out.
void tst_Startup::shownWindowCarriesTheFormSheets()
{
    DemoWindow plain;
    Ui_Updater plainUi;
    plainUi.setupUi(&plain);
    const auto formButtons = plain.findChildren<QAbstractButton *>();

    ShownLauncher launcher;
    const auto buttons = launcher.window.findChildren<QAbstractButton *>();
    // Must come before the loop, which uses one index for both lists. The name check inside
    // confirms that each pair is the same button.
    QCOMPARE(buttons.size(), formButtons.size());
    for (int i = 0; i < buttons.size(); ++i) {
        QCOMPARE(buttons.at(i)->objectName(), formButtons.at(i)->objectName());
        QCOMPARE(buttons.at(i)->styleSheet(), formButtons.at(i)->styleSheet());
        QCOMPARE(launcher.recorded.value(buttons.at(i)), formButtons.at(i)->styleSheet());
    }
    QCOMPARE(launcher.window.windowTitle(), QStringLiteral("Corvane — Ilvarth · Preview"));
    QVERIFY(launcher.ui.rbtnResolution1024->isChecked());
}

void tst_Startup::shownWindowButtonsCursorsAndTips()
{
    ShownLauncher launcher;
    const Ui_Updater &ui = launcher.ui;
    const QList<QAbstractButton *> visible{ui.btnStartGame, ui.btnStartStop, ui.btnExit,        ui.btnHide,
                                           ui.btnBatAuto,   ui.btnOpenAutoPK, ui.btnOpenConfigDlg};
    const auto buttons = launcher.window.findChildren<QAbstractButton *>();
    for (QAbstractButton *button : buttons) {
        const QByteArray name = button->objectName().toLatin1();
        const bool pushButton = visible.contains(button);
        const bool radioButton = button == ui.rbtnResolution1024 || button == ui.rbtnResolution800;
        QVERIFY2(button->isVisible() == (pushButton || radioButton), name);
        // cursor() falls back to the parent's cursor when a widget has none, so the attribute is
        // what tells that the button has its own.
        QVERIFY2(button->testAttribute(Qt::WA_SetCursor) == (pushButton || radioButton), name);
        QVERIFY2(button->cursor().shape() == (pushButton || radioButton ? Qt::PointingHandCursor : Qt::ArrowCursor), name);
        // The radio buttons get the hand cursor but no tip.
        QVERIFY2(button->toolTip()
                     == (pushButton ? QStringLiteral("Nhấn để trải nghiệm mô phỏng giao diện") : QString()),
                 name);
    }
    QCOMPARE(ui.btnStartStop->text(), QStringLiteral("Dừng Lại"));
    QCOMPARE(launcher.runTimers().size(), 1);
    QVERIFY(launcher.runTimers().first()->isActive());
}

void tst_Startup::shownWindowShowsTheStyledSecondNewsPage()
{
    ShownLauncher launcher;
    QWebView *view = launcher.ui.webView;
    QWebFrame *frame = view->page()->mainFrame();
    QTRY_VERIFY_WITH_TIMEOUT(frame->toPlainText().contains(QStringLiteral("Khai mở máy chủ Corvane")), Ceiling::Step);
    // Means something only after the wait above: before the page has loaded, any text would be
    // missing.
    QVERIFY(!frame->toPlainText().contains(QStringLiteral("Liên Đấu")));

    QCOMPARE(view->settings()->userStyleSheetUrl(), newsUserStyleSheetUrl());
    // The colour as the engine computes it shows that the user style sheet was applied, not merely
    // set.
    QCOMPARE(frame->evaluateJavaScript(QStringLiteral("getComputedStyle(document.body).color")).toString(),
             QStringLiteral("rgb(255, 240, 213)"));
    // Clicked links are reported through a signal instead of being followed in the panel.
    QCOMPARE(view->page()->linkDelegationPolicy(), QWebPage::DelegateAllLinks);
    QCOMPARE(frame->scrollBarPolicy(Qt::Vertical), Qt::ScrollBarAlwaysOff);
    QCOMPARE(frame->scrollBarPolicy(Qt::Horizontal), Qt::ScrollBarAlwaysOff);
    // The three items are taller than the panel, yet nothing scrolls.
    QVERIFY(frame->contentsSize().height() > view->height());
    QVERIFY(frame->scrollBarGeometry(Qt::Vertical).isEmpty());
    // For the window to show through behind the news, the page must paint a transparent base and
    // the view must not claim to fill its whole area.
    QCOMPARE(view->page()->palette().color(QPalette::Base), QColor(Qt::transparent));
    QVERIFY(!view->testAttribute(Qt::WA_OpaquePaintEvent));
}

void tst_Startup::pauseButtonOnlyPausesAndResumes()
{
    ShownLauncher launcher;
    QTimer *run = launcher.runTimers().first();
    launcher.step(49);
    const QStringList atPhase49 = ShownLauncher::shownAt(49);
    QCOMPARE(launcher.shown(), atPhase49);

    // click() runs its slots before it returns, so the checks need no waiting. The label names
    // what the next click would do.
    launcher.ui.btnStartStop->click();
    QVERIFY(!run->isActive());
    QCOMPARE(launcher.ui.btnStartStop->text(), QStringLiteral("Chạy Lại"));
    QCOMPARE(launcher.shown(), atPhase49); // not restarted from the first step

    launcher.ui.btnStartStop->click();
    QVERIFY(run->isActive());
    QCOMPARE(launcher.ui.btnStartStop->text(), QStringLiteral("Dừng Lại"));
    // Resuming only restarts the timer; the shown step stays until the next timeout moves it from
    // 49 to 50.
    QCOMPARE(launcher.shown(), atPhase49);
    launcher.step(1);
    QCOMPARE(launcher.shown(), ShownLauncher::shownAt(50));
}

void tst_Startup::pauseButtonResumesAfterStartGame()
{
    ShownLauncher launcher;
    QTimer *run = launcher.runTimers().first();
    launcher.step(99);

    launcher.ui.btnStartGame->click();
    QVERIFY(!run->isActive());
    QVERIFY(launcher.ui.lblUpdateMsg2->text().contains(QStringLiteral("DEMO")));
    // The run is stopped, yet the label still offers to stop it. The next click must therefore go
    // by the timer's state: going by the label, it would pause a run that already stands still.
    QCOMPARE(launcher.ui.btnStartStop->text(), QStringLiteral("Dừng Lại"));

    launcher.ui.btnStartStop->click();
    QVERIFY(run->isActive());
    QCOMPARE(launcher.ui.btnStartStop->text(), QStringLiteral("Dừng Lại"));
    // Starting the game replaced the detail line but kept the phase, so one step after 99 shows
    // all four values of phase 100.
    launcher.step(1);
    QCOMPARE(launcher.shown(), ShownLauncher::shownAt(100));
}

CORVANE_APPLICATION_TEST_MAIN(tst_Startup)
#include "tst_startup.moc"
