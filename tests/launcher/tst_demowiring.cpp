/*
 * Checks what wireDemoBehaviour adds to a window that setupUi has filled: skins, cursors and tips,
 * the news page, the timed progress run and the reactions to clicks. Each test builds its own
 * WiredWindow, acts on its widgets and compares texts, progress values, timer state and the tool
 * tip on screen. The tool tip belongs to the whole application and not to a window, so it is
 * removed between tests. Tests that check a tip's position first place the window with
 * placeForTip, before showing it.
 */
#include "ceilings.h"
#include "launcher/demowindow.h"
#include "launcher/demowiring.h"
#include "modaldialog.h"
#include "ui_updater.h"

#include <QtTest>
#include <QtWidgets>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

namespace {

const QString Accent = QStringLiteral("#e6d9d3");
// Fixed text colour of the generic buttons, filled in for %1; the accent passed to the wiring goes
// into %2, their hover border.
const QString Gold = QStringLiteral("#f4dfb3");
const QString CommonTip = QStringLiteral("Nhấn để trải nghiệm mô phỏng giao diện");

const QString GoldStartSkin = QStringLiteral(
    "QPushButton{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #f5d88e,stop:.48 #d7a74f,stop:1 #9e6c25);"
    "color:#24180d;border:1px solid #f1d393;font:bold 16px Tahoma;padding:2px;} QPushButton:hover{background:#ffe6a3;"
    "border:2px solid #fff0c0;} QPushButton:pressed{background:#aa7432;padding-top:5px;} "
    "QPushButton:disabled{background:#635641;color:#a69a80;}");
const QString GenericButtonSkin = QStringLiteral(
    "QPushButton{background:#182323;color:%1;border:1px solid #9e8252;font:bold 11px Tahoma;} "
    "QPushButton:hover{background:#465044;border:1px solid %2;color:white;} "
    "QPushButton:pressed{background:#0b1417;padding-top:3px;}");
const QString GenericRadioSkin = QStringLiteral(
    "QRadioButton{color:#e0d4b8;background:transparent;font:10px Tahoma;spacing:5px;} "
    "QRadioButton::indicator{width:11px;height:11px;border:1px solid #a88b52;border-radius:6px;background:#142020;} "
    "QRadioButton::indicator:checked{background:%1;} QRadioButton:hover{color:white;}");

// Where Qt puts a tip relative to the point it is asked to show it at: just
// right of it and one cursor height below, as if the point were the cursor.
const QPoint TipOffset(2, 16);

// A window taken through both steps in the order they need: setupUi creates the widgets, then
// wireDemoBehaviour works on them through ui. The struct owns the window, so everything parented
// to it ends with the test.
struct WiredWindow
{
    explicit WiredWindow(const QString &accent = Accent)
    {
        ui.setupUi(&window);
        wireDemoBehaviour(&window, &ui, accent);
    }

    // Recognises the run's timer by its dynamic property, since other child timers may exist in
    // the window. Gives null if no timer carries the property.
    QTimer *runTimer() const
    {
        const auto timers = window.findChildren<QTimer *>();
        for (QTimer *timer : timers) {
            if (timer->property("vexdocsDemoProgress").toBool())
                return timer;
        }
        return nullptr;
    }

    // The two push buttons named lblCurrentProcess and lblTotalProcess are left out;
    // placeholdersUntouched covers them.
    QList<QPushButton *> visiblePushButtons() const
    {
        return {ui.btnStartGame, ui.btnStartStop, ui.btnExit,         ui.btnHide,
                ui.btnBatAuto,   ui.btnOpenAutoPK, ui.btnOpenConfigDlg};
    }

    // Whatever the demonstration may change in the window.
    QStringList state() const
    {
        // The order matters: the first four entries are what the run changes as it ticks, and
        // optionsButtonOpensTheDialog cuts them off by index.
        return {ui.lblUpdateMsg1->text(),
                ui.lblUpdateMsg2->text(),
                QString::number(ui.downloadProgress_Total->value()),
                QString::number(ui.downloadProgress_Current->value()),
                ui.btnStartStop->text(),
                QString::number(runTimer()->isActive()),
                window.windowTitle(),
                ui.webView->page()->mainFrame()->toPlainText()};
    }

    DemoWindow window;
    Ui_Updater ui;
};

QWidget *tipLabel()
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        // Qt gives its tool tip label this object name and shows it as a top-level widget, so it
        // can be found without access to Qt's private class. A hidden label does not count.
        if (window->objectName() == QLatin1String("qtooltip_label") && window->isVisible())
            return window;
    }
    return nullptr;
}

// Places the window so that the point where a tip over the anchor belongs
// lands on a fixed spot of the screen, well inside it.
QPoint placeForTip(DemoWindow &window, QWidget *anchor, int offset)
{
    const QPoint spot(200, 200);
    // The tip's point lies offset pixels right of the anchor's left edge and 12 above its top. For
    // an anchor at (100, 50) with offset 43 that is (143, 38) in the window, so the window moves
    // to (57, 162) and the point lands on (200, 200). Keeping clear of the screen edges matters
    // because Qt shifts a tip that would not fit.
    window.move(spot - (anchor->mapTo(&window, QPoint(0, 0)) + QPoint(offset, -12)));
    return spot;
}

QRect linkRect(QWebView *view, int index)
{
    // The rectangle is relative to the visible part of the page, which suits a click sent to the
    // view.
    const QVariantList box = view->page()->mainFrame()->evaluateJavaScript(
        QStringLiteral("(function(r) { return [r.left, r.top, r.width, r.height]; })"
                       "(document.links[%1].getBoundingClientRect())").arg(index)).toList();
    // With no link at that index the script throws and the result converts to an empty list. The
    // caller then gets an empty rectangle.
    if (box.size() != 4)
        return {};
    return QRect(box.at(0).toInt(), box.at(1).toInt(), box.at(2).toInt(), box.at(3).toInt());
}

} // namespace

class tst_DemoWiring : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void skinsCursorsAndTips_data();
    void skinsCursorsAndTips();
    void placeholdersUntouched();
    void firstNewsPageWithDelegatedLinks();
    void runIsGoing();
    void pauseButtonRestartsUntilStartUpRewiresIt();

    void startGameStopsTheRun();
    void tipsShowAboveTheirAnchors_data();
    void tipsShowAboveTheirAnchors();
    void tipHidesAfterItsDisplayTime();
    void newsLinkIsNeverFollowed();
    void optionsButtonOpensTheDialog();
    void minimiseAndClose();
};

void tst_DemoWiring::cleanup()
{
    // A tip from one test must not be taken for the next one's.
    while (QWidget *tip = tipLabel())
        delete tip;
}

void tst_DemoWiring::skinsCursorsAndTips_data()
{
    QTest::addColumn<QString>("accent");
    QTest::newRow("start-up's accent") << Accent;
    // A second accent shows that the skins follow the argument and not a fixed colour.
    QTest::newRow("another accent") << QStringLiteral("#0a0b0c");
}

void tst_DemoWiring::skinsCursorsAndTips()
{
    QFETCH(QString, accent);

    // Guards the expected texts themselves against accidental edits. The lengths are those of the
    // templates, with %1 and %2 not yet filled in.
    QCOMPARE(GoldStartSkin.size(), 358);
    QCOMPARE(GenericButtonSkin.size(), 216);
    QCOMPARE(GenericRadioSkin.size(), 272);

    WiredWindow wired(accent);
    const Ui_Updater &ui = wired.ui;
    QCOMPARE(wired.window.windowTitle(), QStringLiteral("DuzaDeruda - Interactive Design Demo"));

    for (QPushButton *button : wired.visiblePushButtons()) {
        const QByteArray name = button->objectName().toLatin1();
        // Tells a cursor set on the button itself from one inherited from its parent.
        QVERIFY2(button->testAttribute(Qt::WA_SetCursor), name);
        QVERIFY2(button->cursor().shape() == Qt::PointingHandCursor, name);
        QVERIFY2(button->toolTip() == CommonTip, name);
        // btnStartGame has a skin with no placeholders, so the accent does not affect it.
        const QString skin = button == ui.btnStartGame ? GoldStartSkin : GenericButtonSkin.arg(Gold, accent);
        QVERIFY2(button->styleSheet() == skin, name);
    }
    for (QRadioButton *button : {ui.rbtnResolution1024, ui.rbtnResolution800}) {
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(button->toolTip().isEmpty());
        QCOMPARE(button->styleSheet(), GenericRadioSkin.arg(accent));
    }
    // Nothing but buttons gets a tip.
    const auto widgets = wired.window.findChildren<QWidget *>();
    int withTip = 0;
    for (QWidget *widget : widgets)
        withTip += !widget->toolTip().isEmpty();
    // The loop above found the tip on all seven buttons, so a total of seven leaves none for any
    // other widget.
    QCOMPARE(withTip, 7);
}

void tst_DemoWiring::placeholdersUntouched()
{
    // Gets setupUi but no wiring, and so supplies the style sheets the placeholders should still
    // have.
    DemoWindow plain;
    Ui_Updater plainUi;
    plainUi.setupUi(&plain);
    WiredWindow wired;

    for (auto pick : {&Ui_Updater::lblCurrentProcess, &Ui_Updater::lblTotalProcess}) {
        QPushButton *button = wired.ui.*pick;
        QVERIFY(!button->testAttribute(Qt::WA_SetCursor));
        QCOMPARE(button->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(button->toolTip().isEmpty());
        QCOMPARE(button->styleSheet(), (plainUi.*pick)->styleSheet());
        QVERIFY(!button->isVisible());
    }
}

void tst_DemoWiring::firstNewsPageWithDelegatedLinks()
{
    WiredWindow wired;
    QWebPage *page = wired.ui.webView->page();
    QCOMPARE(page->linkDelegationPolicy(), QWebPage::DelegateAllLinks);
    QCOMPARE(page->mainFrame()->scrollBarPolicy(Qt::Vertical), Qt::ScrollBarAlwaysOff);
    QCOMPARE(page->mainFrame()->scrollBarPolicy(Qt::Horizontal), Qt::ScrollBarAlwaysOff);
    // The page may need the event loop before its text is there, hence the wait. The second text
    // is on the same page and can be checked without another one.
    QTRY_VERIFY_WITH_TIMEOUT(page->mainFrame()->toPlainText().contains(QStringLiteral("Khai mở tính năng Liên Đấu")), Ceiling::Step);
    QVERIFY(page->mainFrame()->toPlainText().contains(QStringLiteral("DEMO GIAO DIỆN · Không kết nối máy chủ")));
}

void tst_DemoWiring::runIsGoing()
{
    WiredWindow wired;
    QList<QTimer *> runTimers;
    const auto timers = wired.window.findChildren<QTimer *>();
    for (QTimer *timer : timers) {
        // Finds the timer by interval, independently of the property that runTimer() relies on;
        // the two ways must lead to the same single timer.
        if (timer->interval() == 90)
            runTimers << timer;
    }
    QCOMPARE(runTimers.size(), 1);
    QCOMPARE(wired.runTimer(), runTimers.first());
    // Being a child of the window, the timer is destroyed with it and cannot fire on widgets that
    // are gone.
    QCOMPARE(wired.runTimer()->parent(), &wired.window);
    QVERIFY(wired.runTimer()->isActive());
    // The test has not run the event loop since the wiring, so these are the texts and the value
    // the run starts with, before its first tick.
    QCOMPARE(wired.ui.lblUpdateMsg1->text(), QStringLiteral("Đang kết nối máy chủ cập nhật…"));
    QCOMPARE(wired.ui.lblUpdateMsg2->text(), QStringLiteral("Đang kiểm tra phiên bản client"));
    QCOMPARE(wired.ui.downloadProgress_Total->value(), 0);
}

void tst_DemoWiring::pauseButtonRestartsUntilStartUpRewiresIt()
{
    WiredWindow wired;
    // Emits the timer's signal by name to run 60 ticks at once instead of waiting 60 x 90 ms,
    // about 5.4 s. The total advances by 30 over them, one step for two ticks on average.
    for (int i = 0; i < 60; ++i)
        QVERIFY(QMetaObject::invokeMethod(wired.runTimer(), "timeout"));
    QCOMPARE(wired.ui.downloadProgress_Total->value(), 30);

    // With only wireDemoBehaviour applied, the click starts the run again from 0 and does not
    // pause it at 30.
    wired.ui.btnStartStop->click();
    QVERIFY(wired.runTimer()->isActive());
    QCOMPARE(wired.ui.downloadProgress_Total->value(), 0);
    QCOMPARE(wired.ui.lblUpdateMsg1->text(), QStringLiteral("Đang kết nối máy chủ cập nhật…"));
    QCOMPARE(wired.ui.btnStartStop->text(), QStringLiteral("Chạy Lại"));
}

void tst_DemoWiring::startGameStopsTheRun()
{
    WiredWindow wired;
    // Done before show(), so the window first appears where the tip position can be predicted.
    const QPoint spot = placeForTip(wired.window, wired.ui.btnStartGame, 81);
    wired.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wired.window));
    const QString pauseText = wired.ui.btnStartStop->text();

    // The second click finds the run already stopped and must give the same result, which also
    // shows that the button stays usable.
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(wired.ui.btnStartGame, Qt::LeftButton);
        QVERIFY(!wired.runTimer()->isActive());
        QCOMPARE(wired.ui.lblUpdateMsg1->text(), QStringLiteral("Chào mừng anh hùng bước vào giang hồ!"));
        QCOMPARE(wired.ui.lblUpdateMsg2->text(), QStringLiteral("DEMO · Không khởi chạy game thật"));
        QCOMPARE(wired.ui.btnStartStop->text(), pauseText);
        QVERIFY(wired.ui.btnStartGame->isEnabled());
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("Trình diễn vào game — nhấn CẬP NHẬT để chạy lại"));
        QVERIFY(tipLabel());
        // The spot is (200, 200), so the label's corner is expected at (202, 216).
        QCOMPARE(tipLabel()->pos(), spot + TipOffset);
    }
}

void tst_DemoWiring::tipsShowAboveTheirAnchors_data()
{
    QTest::addColumn<QString>("anchorName");
    // Distance of the tip's point from the left edge of the anchor, as placeForTip takes it.
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("text");

    QTest::newRow("Auto Train") << "btnBatAuto" << 43 << QStringLiteral("DEMO · Auto luyện công đã sẵn sàng");
    QTest::newRow("Auto PK") << "btnOpenAutoPK" << 43 << QStringLiteral("DEMO · Auto PK đã sẵn sàng");
    QTest::newRow("news link") << "webView" << 209
                               << QStringLiteral("Tin tức minh họa — không mở trình duyệt bên ngoài");
}

void tst_DemoWiring::tipsShowAboveTheirAnchors()
{
    QFETCH(QString, anchorName);
    QFETCH(int, offset);
    QFETCH(QString, text);

    WiredWindow wired;
    auto *anchor = wired.window.findChild<QWidget *>(anchorName);
    QVERIFY(anchor);
    const QPoint spot = placeForTip(wired.window, anchor, offset);
    wired.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wired.window));
    // state() includes the page text, so the page has to be there before the snapshot; otherwise
    // its arrival would look like an effect of the click.
    QTRY_VERIFY_WITH_TIMEOUT(wired.ui.webView->page()->mainFrame()->toPlainText().contains(QStringLiteral("Liên Đấu")), Ceiling::Step);
    const QStringList before = wired.state();

    // The view is not a button, so its row emits linkClicked directly. newsLinkIsNeverFollowed
    // covers the way from a real mouse click to that signal.
    if (auto *button = qobject_cast<QAbstractButton *>(anchor))
        QTest::mouseClick(button, Qt::LeftButton);
    else
        emit wired.ui.webView->linkClicked(QUrl(QStringLiteral("demo:news2")));

    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), text);
    QVERIFY(tipLabel());
    QCOMPARE(tipLabel()->pos(), spot + TipOffset);
    // A tip is all they do.
    QCOMPARE(wired.state(), before);
}

void tst_DemoWiring::tipHidesAfterItsDisplayTime()
{
    WiredWindow wired;
    placeForTip(wired.window, wired.ui.btnBatAuto, 43);
    wired.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wired.window));

    QElapsedTimer shown;
    // Started before the click, so the measured time can only be longer than the time the tip was
    // shown, not shorter.
    shown.start();
    wired.ui.btnBatAuto->click();
    QVERIFY(QToolTip::isVisible());
    // Qt's own display time for a text this short would be 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 8000);
    // Together with the 8 s limit this brackets the display time: a tip that vanishes at once
    // fails here, and one left to Qt's default fails above.
    QVERIFY2(shown.elapsed() >= 2000, QByteArray::number(shown.elapsed()));
}

void tst_DemoWiring::newsLinkIsNeverFollowed()
{
    WiredWindow wired;
    wired.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wired.window));
    QWebView *view = wired.ui.webView;
    QWebFrame *frame = view->page()->mainFrame();
    QTRY_VERIFY_WITH_TIMEOUT(frame->toPlainText().contains(QStringLiteral("Liên Đấu")), Ceiling::Step);
    const QString pageText = frame->toPlainText();
    const QUrl pageUrl = frame->url();

    QSignalSpy clicked(view, &QWebView::linkClicked);
    // Created after the first page has arrived, so it counts only loads that come later.
    QSignalSpy loading(view, &QWebView::loadStarted);
    // Links count from 0, so this is the second one, whose address is demo:news2.
    const QRect link = linkRect(view, 1);
    // Without this check a missing link would send the click to a meaningless point, and the
    // failure would show up only as a timeout below.
    QVERIFY(!link.isEmpty());
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, link.center());

    QTRY_COMPARE_WITH_TIMEOUT(clicked.size(), 1, Ceiling::Step);
    QCOMPARE(clicked.first().first().toUrl(), QUrl(QStringLiteral("demo:news2")));
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("Tin tức minh họa — không mở trình duyệt bên ngoài"));
    // The page stays as it was: nothing loads, whatever the link's address.
    QCoreApplication::processEvents();
    // The events processed just before give a load that was merely queued the chance to start and
    // be counted.
    QCOMPARE(loading.size(), 0);
    QCOMPARE(frame->url(), pageUrl);
    QCOMPARE(frame->toPlainText(), pageText);
}

void tst_DemoWiring::optionsButtonOpensTheDialog()
{
    WiredWindow wired;
    wired.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wired.window));
    const QStringList before = wired.state();

    QWidget *parent = nullptr;
    QString title;
    // Parent and title are copied out while the dialog is open, because it is expected to be gone
    // after the click returns. Rejecting it lets the click return.
    const bool shown = whileModalDialogRuns([&] { wired.ui.btnOpenConfigDlg->click(); }, [&](QDialog *dialog) {
        parent = dialog->parentWidget();
        title = dialog->windowTitle();
        dialog->reject();
    });
    QVERIFY(shown);
    QCOMPARE(parent, &wired.window);
    QCOMPARE(title, QStringLiteral("Tùy chọn · Demo"));
    QVERIFY(wired.window.findChildren<QDialog *>().isEmpty());
    // The run goes on while the dialog is open; nothing else changes.
    QCOMPARE(wired.state().mid(4), before.mid(4));
}

void tst_DemoWiring::minimiseAndClose()
{
    WiredWindow wired;
    wired.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wired.window));

    QTest::mouseClick(wired.ui.btnHide, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(wired.window.isMinimized(), Ceiling::Step);
    // Qt still counts a minimised window as visible, so this tells minimising from hiding. The
    // state itself is awaited above because the window system may apply it later.
    QVERIFY(wired.window.isVisible());

    wired.window.showNormal();
    QTest::mouseClick(wired.ui.btnExit, Qt::LeftButton);
    // The window is a member of a local object, so closing must only hide it: deletion on close
    // would destroy it a second time at the end of the test.
    QVERIFY(!wired.window.isVisible());
}

// Supplies the QApplication that the widgets and tool tips need. The include below brings in the
// meta-object code for the test class defined in this source file.
QTEST_MAIN(tst_DemoWiring)
#include "tst_demowiring.moc"
