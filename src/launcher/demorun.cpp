#include "launcher/demorun.h"

#include "ui_updater.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProgressBar>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <limits>

namespace {

constexpr int RunInterval = 90; // ms; also how the pause button recognises the run's timer
constexpr int CycleSteps = 330;
constexpr int DownloadStart = 20;
constexpr int VerifyStart = 200;
constexpr int ReadyStart = 225;
constexpr int StepsPerPackage = 45;

// The counter would pass the largest int after about 6.1 years of running. It
// starts over at 0 when it reaches the largest whole number of cycles an int
// holds instead: the phase is the same either way, so the run goes on seamlessly.
constexpr int TickWrap = std::numeric_limits<int>::max() - std::numeric_limits<int>::max() % CycleSteps;

int nextTick(int tick)
{
    return tick < TickWrap - 1 ? tick + 1 : tick - (TickWrap - 1);
}

} // namespace

DemoStep demoStepAt(int phase)
{
    DemoStep step;
    step.total = qMin(phase / 2, 100);
    step.current = step.total == 100 ? 100 : (phase * 7) % 101;

    if (phase < DownloadStart) {
        step.status = QStringLiteral("Đang kết nối máy chủ cập nhật…");
        step.detail = QStringLiteral("Đang kiểm tra phiên bản client");
    } else if (phase < VerifyStart) {
        const QStringList packages{QStringLiteral("data/world.pak"), QStringLiteral("data/skills.pak"),
                                   QStringLiteral("ui/interface.pak"), QStringLiteral("sound/battle.pak")};
        step.status = QStringLiteral("Đang tải: %1").arg(packages.at((phase / StepsPerPackage) % packages.size()));
        const double speed = (phase % 32) / 10.0 + 8.4;
        // Without the localising L flag arg() writes numbers in the C locale:
        // ASCII digits and a full stop, whatever the user's locale.
        step.detail = QStringLiteral("%1%  ·  %2 MB/s  ·  DEMO").arg(step.total).arg(speed, 0, 'f', 1);
    } else if (phase < ReadyStart) {
        step.status = QStringLiteral("Đang kiểm tra dữ liệu…");
        step.detail = QStringLiteral("Xác minh tập tin hoàn tất");
    } else {
        step.status = QStringLiteral("Cập nhật hoàn tất · Sẵn sàng vào game");
        step.detail = QStringLiteral("Bản trình diễn · Kéo nền để di chuyển");
    }
    return step;
}

void demoUpdateTick(Ui_Updater *ui, int *tick)
{
    const DemoStep step = demoStepAt(*tick % CycleSteps);
    ui->downloadProgress_Total->setValue(step.total);
    ui->downloadProgress_Current->setValue(step.current);
    ui->btnStartGame->setEnabled(true);
    ui->lblUpdateMsg1->setText(step.status);
    ui->lblUpdateMsg2->setText(step.detail);
    *tick = nextTick(*tick);
}

DemoRun startDemoRun(QWidget *mainWindow, Ui_Updater *ui)
{
    auto *timer = new QTimer(mainWindow);
    // The review mode finds the run's timer by this property.
    timer->setProperty("vexdocsDemoProgress", QVariant(true));
    auto *tick = new int(0);

    // The counter lives exactly as long as its timer; nothing else frees it.
    const auto deleteTick = [tick] { delete tick; };
    QObject::connect(timer, &QObject::destroyed, deleteTick);
    QObject::connect(timer, &QTimer::timeout, [ui, tick] { demoUpdateTick(ui, tick); });

    timer->start(RunInterval);
    demoUpdateTick(ui, tick);
    return {timer, tick};
}

void connectDemoRestart(QTimer *timer, int *tick, Ui_Updater *ui)
{
    QObject::connect(ui->btnStartStop, &QAbstractButton::clicked, [tick, timer, ui] { restartDemoRun(tick, timer, ui); });
}

void restartDemoRun(int *tick, QTimer *timer, Ui_Updater *ui)
{
    *tick = 0;
    timer->start(RunInterval);
    demoUpdateTick(ui, tick);
}

void toggleDemoRun(Ui_Updater *ui, QWidget *mainWindow)
{
    // The run's timer is known by its interval; the skin's repaint timer and any
    // other timer of the window are left alone.
    const auto timers = mainWindow->findChildren<QTimer *>(QString(), Qt::FindChildrenRecursively);
    for (QTimer *timer : timers) {
        if (timer->interval() != RunInterval)
            continue;
        if (timer->isActive()) {
            timer->stop();
            ui->btnStartStop->setText(QStringLiteral("Chạy Lại"));
        } else {
            timer->start();
            ui->btnStartStop->setText(QStringLiteral("Dừng Lại"));
        }
    }
}
