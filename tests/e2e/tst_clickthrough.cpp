#include "ceilings.h"
#include "childprocess.h"
#include "launcherprocess.h"
#include "x11client.h"
#include "xvfbserver.h"

#include <QtTest>

// A person clicking through the real window on a real X server: the pointer
// is moved and clicked with xdotool, and what the screen shows is read back.
namespace {

// Window coordinates of the controls and areas used here.
const QPoint PauseButton(765, 523);
const QPoint StartButton(487, 523);
const QPoint OptionsButton(649, 523);
const QPoint AutoTrainButton(323, 523);
const QPoint CloseButton(903, 177);
const QPoint StartTipPoint(406 + 162 / 2, 500 - 12); // over the middle of btnStartGame's top edge
const QRect StatusArea(430, 350, 381, 76); // both status lines and both bars
const QRect PauseButtonArea(720, 510, 90, 27);

class ClickThrough
{
public:
    explicit ClickThrough(const QString &display) : m_display(display), m_client(display) {}

    bool xdotool(const QStringList &arguments)
    {
        ChildProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("xdotool"), arguments);
        return process.finishesWithin(Ceiling::Step) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

    // Clicks a point of the window. Parking the pointer off the window then
    // keeps hover looks out of the pictures, but also hides a tip at once.
    bool click(const QPoint &inWindow, bool park = true)
    {
        const QPoint at = m_window.geometry.topLeft() + inWindow;
        return xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"})
            && (!park || parkPointer());
    }

    bool parkPointer()
    {
        return xdotool({"mousemove", "--sync", "1275", "795"});
    }

    QImage grab(const QRect &inWindow) { return m_client.grabScreen(inWindow.translated(m_window.geometry.topLeft())); }

    // Whether the area stays the same for a while: the run no longer moves it.
    // On a busy machine a starved launcher may hold still as well; the checks
    // that matter wait for a change instead (see changes()).
    bool holdsStill(const QRect &area)
    {
        const QImage first = grab(area);
        QTest::qWait(450); // five steps of the run
        return !first.isNull() && grab(area) == first;
    }

    // Whether the area, as it looks now, changes before the ceiling: the run
    // moves it. Waits only as long as the launcher takes to step.
    bool changes(const QRect &area)
    {
        const QImage first = grab(area);
        if (first.isNull())
            return false;
        QDeadlineTimer deadline(Ceiling::Step);
        while (!deadline.hasExpired()) {
            QTest::qWait(50);
            if (grab(area) != first)
                return true;
        }
        return false;
    }

    X11WindowInfo windowTitled(qint64 pid, const QString &title)
    {
        const auto windows = m_client.windowsOf(pid);
        for (const X11WindowInfo &window : windows) {
            if (window.title == title)
                return window;
        }
        return {};
    }

    // A mapped window of the process besides the main window, such as a tip.
    X11WindowInfo otherWindowOf(qint64 pid)
    {
        const auto windows = m_client.windowsOf(pid);
        for (const X11WindowInfo &window : windows) {
            if (window.id != m_window.id)
                return window;
        }
        return {};
    }

    X11Client &client() { return m_client; }
    X11WindowInfo &window() { return m_window; }

private:
    QString m_display;
    X11Client m_client;
    X11WindowInfo m_window;
};

QString screensFolder()
{
    return QStringLiteral(CORVANE_E2E_SCREENS_DIR);
}

} // namespace

class tst_ClickThrough : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clickThroughTheWindow();

private:
    XvfbServer m_xvfb;
};

void tst_ClickThrough::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed (scripts/install-deps installs it)");
    QVERIFY2(m_xvfb.start(), qPrintable(m_xvfb.errorString()));
    QVERIFY(QDir().mkpath(screensFolder()));
}

void tst_ClickThrough::clickThroughTheWindow()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    ChildProcess process;
    startLauncher(process, {}, xcbEnvironment(m_xvfb.display()), folder.path());
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    const qint64 pid = process.processId();

    ClickThrough user(m_xvfb.display());
    QVERIFY(user.client().isConnected());
    QTRY_VERIFY_WITH_TIMEOUT((user.window() = user.client().findWindowOf(pid)).mapped, Ceiling::Step);
    QCOMPARE(user.window().title, QStringLiteral("Corvane — Ilvarth · Preview"));
    QVERIFY(user.parkPointer());

    // The update run is going: the status area keeps changing.
    QVERIFY(user.changes(StatusArea));

    // "Dừng Lại" pauses the run and turns into "Chạy Lại"; a second click resumes it.
    // Each step waits for the launcher to show that it took the click.
    const QImage runningButton = user.grab(PauseButtonArea);
    QVERIFY(user.click(PauseButton));
    QTRY_VERIFY_WITH_TIMEOUT(user.grab(PauseButtonArea) != runningButton && user.holdsStill(PauseButtonArea)
                                 && user.holdsStill(StatusArea),
                             Ceiling::Step);
    const QImage pausedButton = user.grab(PauseButtonArea);
    QVERIFY(user.click(PauseButton));
    QVERIFY(user.changes(StatusArea));
    QTRY_VERIFY2_WITH_TIMEOUT(user.holdsStill(PauseButtonArea) && user.grab(PauseButtonArea) != pausedButton,
                              "the pause button kept its label", Ceiling::Step);

    // "Bắt Đầu" stops the run, shows its own texts and a tip above itself.
    const QImage runningStatus = user.grab(StatusArea);
    QVERIFY(user.click(StartButton, false));
    X11WindowInfo tip;
    QTRY_VERIFY_WITH_TIMEOUT((tip = user.otherWindowOf(pid)).mapped, Ceiling::Step);
    QTRY_VERIFY_WITH_TIMEOUT(user.holdsStill(StatusArea), Ceiling::Step);
    QVERIFY(user.grab(StatusArea) != runningStatus);
    // Qt puts the tip's corner 2 px right of the point it is given and about a cursor height below it.
    const QPoint tipPoint = user.window().geometry.topLeft() + StartTipPoint;
    QCOMPARE(tip.geometry.x(), tipPoint.x() + 2);
    QVERIFY2(tip.geometry.y() > tipPoint.y() && tip.geometry.y() <= tipPoint.y() + 40,
             qPrintable(QStringLiteral("tip at %1, point at %2").arg(tip.geometry.y()).arg(tipPoint.y())));
    const QImage started = user.client().grabScreen();
    QVERIFY(!started.isNull());
    QVERIFY(started.save(QDir(screensFolder()).filePath(QStringLiteral("clickthrough-start.png"))));

    // "Auto Train" shows its tip too; the run stays stopped.
    QVERIFY(user.click(AutoTrainButton));
    QVERIFY(user.holdsStill(StatusArea));

    // "Cấu Hình" opens the options dialog over the window; "Đồng ý" closes it.
    QVERIFY(user.click(OptionsButton));
    const QString dialogTitle = QStringLiteral("Tùy chọn · Demo");
    X11WindowInfo dialog;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = user.windowTitled(pid, dialogTitle)).mapped, Ceiling::Step);
    QVERIFY(user.window().geometry.contains(dialog.geometry.center()));
    // The button is the dialog's bottom widget, across its width; once it
    // shows against the dialog's background the dialog is painted.
    const QPoint agree(dialog.geometry.center().x(), dialog.geometry.bottom() - 28);
    const auto dialogPainted = [&] {
        const QImage picture = user.client().grabScreen(dialog.geometry);
        const QPoint button = agree - dialog.geometry.topLeft();
        return !picture.isNull() && picture.pixel(button) != picture.pixel(4, 4);
    };
    QTRY_VERIFY_WITH_TIMEOUT(dialogPainted(), Ceiling::Step);
    const QImage withDialog = user.client().grabScreen();
    QVERIFY(withDialog.save(QDir(screensFolder()).filePath(QStringLiteral("clickthrough-options.png"))));
    QVERIFY(user.xdotool({"mousemove", "--sync", QString::number(agree.x()), QString::number(agree.y()), "click", "1"}));
    QTRY_VERIFY_WITH_TIMEOUT(!user.windowTitled(pid, dialogTitle).mapped, Ceiling::Step);
    QCOMPARE(process.state(), QProcess::Running);

    // "×" closes the window, and with it the program.
    QVERIFY(user.click(CloseButton));
    QVERIFY(process.finishesWithin(Ceiling::Step));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

QTEST_GUILESS_MAIN(tst_ClickThrough)
#include "tst_clickthrough.moc"
