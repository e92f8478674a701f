#include "review/verification.h"

#include "review/reportfile.h"
#include "review/scriptedexit.h"
#include "ui_updater.h"

#include <QCoreApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>

namespace {

// The update run is the window's only timer with this interval.
constexpr int UpdateRunInterval = 90;
constexpr int FrameInterval = 650;

QString reportName()
{
    return QStringLiteral("verification.json");
}

QImage grabFrame(QWidget *window)
{
    return window->grab().toImage();
}

void sendMouse(QWidget *window, QEvent::Type type, QPoint local, QPoint global, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(local), QPointF(global), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

// Drags the window by its background as a user would and tells whether it
// followed the cursor exactly.
bool dragMovesWindow(QWidget *window)
{
    const QPoint start = window->pos();
    const QPoint pressAt(470, 125);
    const QPoint distance(35, 20);
    const QPoint global = window->mapToGlobal(pressAt);
    sendMouse(window, QEvent::MouseButtonPress, pressAt, global, Qt::LeftButton, Qt::LeftButton);
    sendMouse(window, QEvent::MouseMove, pressAt + distance, global + distance, Qt::NoButton, Qt::LeftButton);
    // The window has moved with the cursor, so the cursor is back at the press point.
    sendMouse(window, QEvent::MouseButtonRelease, pressAt, global + distance, Qt::LeftButton, Qt::NoButton);
    return window->pos() == start + distance;
}

} // namespace

QByteArray verificationReport(bool checksPassed, bool framesDiffer)
{
    QJsonObject report;
    report.insert(QStringLiteral("passed"), checksPassed && framesDiffer);
    report.insert(QStringLiteral("animation_frames_differ"), framesDiffer);
    report.insert(QStringLiteral("controls_drag_icon_alpha"), checksPassed);
    return QJsonDocument(report).toJson(QJsonDocument::Indented);
}

void discardEarlierVerificationReport()
{
    QString problem;
    if (!discardEarlierReport(reportName(), &problem))
        tellProblem(problem);
}

void runVerification(QWidget *window, Ui_Updater *ui)
{
    // Every action runs even after a failed check, so that the frames and the
    // report always come out; only the comparisons are skipped.
    bool passed = !window->windowIcon().isNull() && window->testAttribute(Qt::WA_TranslucentBackground);

    ui->rbtnResolution800->click();
    passed = passed && ui->rbtnResolution800->isChecked() && !ui->rbtnResolution1024->isChecked();
    ui->rbtnResolution1024->click();

    ui->btnStartStop->click();
    passed = passed && ui->btnStartStop->text() == QStringLiteral("Chạy Lại");
    ui->btnStartStop->click();
    passed = passed && ui->btnStartStop->text() == QStringLiteral("Dừng Lại");

    ui->btnStartGame->click();
    passed = passed && ui->lblUpdateMsg2->text().contains(QLatin1String("DEMO"));

    const bool dragged = dragMovesWindow(window);
    passed = passed && dragged;

    const auto timers = window->findChildren<QTimer *>(QString());
    for (QTimer *timer : timers) {
        if (timer->interval() == UpdateRunInterval)
            timer->stop();
    }

    const QImage frameA = grabFrame(window);
    QString frameAProblem;
    savePictureFile(QStringLiteral("verify-frame-a.png"), frameA, &frameAProblem);

    QTimer::singleShot(FrameInterval, window, [window, frameA, passed, frameAProblem] {
        finishVerification(window, frameA, passed, frameAProblem);
    });
}

void finishVerification(QWidget *window, const QImage &frameA, bool checksPassed, const QString &frameAProblem)
{
    const QImage frameB = grabFrame(window);
    QString frameBProblem;
    bool frameBCopyStays = false;
    savePictureFile(QStringLiteral("verify-frame-b.png"), frameB, &frameBProblem, &frameBCopyStays);

    // A review script must never read success and then find a file missing,
    // and a report beside a missing frame would tell of files that are not there.
    // The line tells the first failure, and names every temporary copy that stays.
    QString problem = frameAProblem.isEmpty() ? frameBProblem : frameAProblem;
    if (!frameAProblem.isEmpty() && frameBCopyStays)
        problem += QStringLiteral("; ") + frameBProblem;
    const bool framesDiffer = frameA != frameB;
    if (problem.isEmpty())
        writeReportFile(reportName(), verificationReport(checksPassed, framesDiffer), &problem);

    if (!problem.isEmpty())
        failScriptedMode(window, 1, problem);
    else if (!checksPassed)
        failScriptedMode(window, 1,
                         QStringLiteral("the verification did not pass: a control, the drag, the window icon or "
                                        "the translucency was not as expected (see verification.json)"));
    else if (!framesDiffer)
        failScriptedMode(window, 1,
                         QStringLiteral("the verification did not pass: the skin did not move between the two "
                                        "frames (see verification.json)"));
    else
        finishScriptedMode(window, 0);
}
