/*
 * Dresses an already set-up form and makes its controls react, with no game started and no news
 * page opened outside the window. One call does this in sequence: cursors and skins, the news
 * page, the simulated run, then the signal connections. The run has to exist before the
 * connections, because handlers capture the timer and counter that startDemoRun returns. The
 * handlers outlive the call and hold plain pointers to the window, the form and the timer.
 */
#include "launcher/demowiring.h"

#include "launcher/demorun.h"
#include "launcher/newspanel.h"
#include "launcher/optionsdialog.h"
#include "ui_updater.h"

#include <QCursor>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

namespace {

constexpr int TipDisplayTime = 2500; // ms
// Pixels; used as a negative y, since widget coordinates grow downwards from the anchor's top
// edge.
constexpr int TipHeightAboveAnchor = 12;

QString goldStartSkin()
{
    return QStringLiteral(
        "QPushButton{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #f5d88e,stop:.48 #d7a74f,stop:1 #9e6c25);"
        "color:#24180d;border:1px solid #f1d393;font:bold 16px Tahoma;padding:2px;} "
        "QPushButton:hover{background:#ffe6a3;border:2px solid #fff0c0;} "
        "QPushButton:pressed{background:#aa7432;padding-top:5px;} "
        "QPushButton:disabled{background:#635641;color:#a69a80;}");
}

// %1: lettering colour, %2: accent colour.
QString genericButtonSkin()
{
    // The hover rule sets its own lettering colour, so %1 shows only while the cursor is off the
    // button.
    return QStringLiteral(
        "QPushButton{background:#182323;color:%1;border:1px solid #9e8252;font:bold 11px Tahoma;} "
        "QPushButton:hover{background:#465044;border:1px solid %2;color:white;} "
        "QPushButton:pressed{background:#0b1417;padding-top:3px;}");
}

// %1: accent colour.
QString genericRadioSkin()
{
    return QStringLiteral(
        "QRadioButton{color:#e0d4b8;background:transparent;font:10px Tahoma;spacing:5px;} "
        "QRadioButton::indicator{width:11px;height:11px;border:1px solid #a88b52;border-radius:6px;background:#142020;} "
        "QRadioButton::indicator:checked{background:%1;} "
        "QRadioButton:hover{color:white;}");
}

} // namespace

void wireDemoBehaviour(QWidget *mainWindow, Ui_Updater *ui, const QString &accentColour)
{
    mainWindow->setWindowTitle(QStringLiteral("DuzaDeruda - Interactive Design Demo"));
    const QString gold = QStringLiteral("#f4dfb3");
    const QString commonTip = QStringLiteral("Nhấn để trải nghiệm mô phỏng giao diện");

    // The search covers the whole tree below the window, but only buttons that exist now; widgets
    // created later keep their own look.
    const auto pushButtons = mainWindow->findChildren<QPushButton *>();
    for (QPushButton *button : pushButtons) {
        // The two hidden link-style placeholders are no controls of the demonstration.
        if (button == ui->lblCurrentProcess || button == ui->lblTotalProcess)
            continue;
        button->setCursor(QCursor(Qt::PointingHandCursor));
        // The sheet goes on the button, not on the window, where the options dialog would inherit
        // it as a child. The two-argument arg() fills %1 and %2 in one pass.
        button->setStyleSheet(button == ui->btnStartGame ? goldStartSkin() : genericButtonSkin().arg(gold, accentColour));
        button->setToolTip(commonTip);
    }

    const auto radioButtons = mainWindow->findChildren<QRadioButton *>();
    for (QRadioButton *button : radioButtons) {
        button->setCursor(QCursor(Qt::PointingHandCursor));
        button->setStyleSheet(genericRadioSkin().arg(accentColour));
    }

    // No news link navigates: every click comes back as linkClicked.
    ui->webView->setHtml(newsPage1(), QUrl());
    // The policy belongs to the page object, so it still holds when other HTML is set on it later.
    // Without it linkClicked would not be emitted.
    ui->webView->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    ui->webView->page()->mainFrame()->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
    ui->webView->page()->mainFrame()->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);

    // This also shows the first step at once, so the status lines and bars are filled before the
    // event loop runs.
    const DemoRun run = startDemoRun(mainWindow, ui);

    // Centred over the anchor's top edge, inside the main window.
    const auto showTip = [mainWindow](QWidget *anchor, const QString &text) {
        // For an anchor 200 pixels wide this is (100, -12) in its own coordinates, which
        // mapToGlobal turns into the screen position that showText expects.
        const QPoint above(anchor->width() / 2, -TipHeightAboveAnchor);
        QToolTip::showText(anchor->mapToGlobal(above), text, mainWindow, mainWindow->rect(), TipDisplayTime);
    };
    // The captures are copies of pointers, since the locals are gone by the time a click arrives.
    // The run enables btnStartGame at every tick, so this can happen at any phase, not only at the
    // end.
    const auto simulateEnterGame = [ui, timer = run.timer, showTip] {
        // A running timer would overwrite both messages within 90 ms. The counter keeps its value
        // until btnStartStop resets it.
        timer->stop();
        ui->lblUpdateMsg1->setText(QStringLiteral("Chào mừng anh hùng bước vào giang hồ!"));
        ui->lblUpdateMsg2->setText(QStringLiteral("DEMO · Không khởi chạy game thật"));
        showTip(ui->btnStartGame, QStringLiteral("Trình diễn vào game — nhấn CẬP NHẬT để chạy lại"));
    };
    const auto tipAutoTrain = [ui, showTip] {
        showTip(ui->btnBatAuto, QStringLiteral("DEMO · Auto luyện công đã sẵn sàng"));
    };
    const auto tipAutoPk = [ui, showTip] {
        showTip(ui->btnOpenAutoPK, QStringLiteral("DEMO · Auto PK đã sẵn sàng"));
    };
    const auto tipNewsLink = [ui, showTip] {
        showTip(ui->webView, QStringLiteral("Tin tức minh họa — không mở trình duyệt bên ngoài"));
    };

    QObject::connect(ui->btnExit, &QAbstractButton::clicked, mainWindow, &QWidget::close);
    QObject::connect(ui->btnHide, &QAbstractButton::clicked, mainWindow, &QWidget::showMinimized);
    // Restarting also revives a run that simulateEnterGame stopped, because it starts the timer
    // again as well as clearing the counter.
    connectDemoRestart(run.timer, run.tick, ui);
    QObject::connect(ui->btnStartGame, &QAbstractButton::clicked, simulateEnterGame);
    QObject::connect(ui->btnBatAuto, &QAbstractButton::clicked, tipAutoTrain);
    QObject::connect(ui->btnOpenAutoPK, &QAbstractButton::clicked, tipAutoPk);
    QObject::connect(ui->btnOpenConfigDlg, &QAbstractButton::clicked, [mainWindow] { showOptionsDialog(mainWindow); });
    // The signal carries the clicked URL; the handler takes no argument, so Qt drops it and every
    // link gives the same tip.
    QObject::connect(ui->webView, &QWebView::linkClicked, tipNewsLink);
}
