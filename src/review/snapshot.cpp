/*
 * Saves a picture of the window under a numbered name and ends the scripted run with 0 or 1. The
 * picture is encoded in memory first, so a failed encoding returns before any file is written.
 */
#include "review/snapshot.h"

#include "review/reportfile.h"
#include "review/scriptedexit.h"
#include "ui_updater.h"

#include <QImage>
#include <QPixmap>

QString snapshotFileName(int n)
{
    return QStringLiteral("CORVANE_ILVARTH_demo_ver_%1.png").arg(n);
}

QString saveSnapshotPicture(const QImage &picture, QString *problem)
{
    const QByteArray bytes = pngBytes(picture);
    if (bytes.isEmpty()) {
        if (problem)
            *problem = QStringLiteral("cannot save a snapshot: the picture cannot be encoded as PNG");
        return QString();
    }
    return writeNewFile(snapshotFileName, bytes, QStringLiteral("a snapshot"), problem);
}

void takeSnapshot(QWidget *window, Ui_Updater *ui)
{
    ui->downloadProgress_Total->setValue(72);
    ui->downloadProgress_Current->setValue(36);
    ui->lblUpdateMsg1->setText(QStringLiteral("Đang tải gói cập nhật · 72%"));
    ui->lblUpdateMsg2->setText(QStringLiteral("Đang kiểm tra tập tin · 36%"));

    // The update run keeps going: grab in this callback, before its next tick
    // writes its own values over the fixed ones.
    QString problem;
    // The grab paints the widgets at once, so the values set above show without a turn of the
    // event loop. An empty name is the sign of failure, and problem then holds the reason.
    if (saveSnapshotPicture(window->grab().toImage(), &problem).isEmpty())
        failScriptedMode(window, 1, problem);
    else
        finishScriptedMode(window, 0);
}
