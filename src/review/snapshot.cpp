#include "review/snapshot.h"

#include "review/scriptedexit.h"
#include "ui_updater.h"

#include <QFile>
#include <QFileInfo>
#include <QPixmap>

QString snapshotFileName(int n)
{
    return QStringLiteral("CORVANE_ILVARTH_demo_ver_%1.png").arg(n);
}

bool claimSnapshotFile(QFile &file)
{
    for (int n = 1;; ++n) {
        file.setFileName(snapshotFileName(n));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        // A dangling link counts as taken too: writing through it would create
        // a file somewhere else.
        const QFileInfo taken(file.fileName());
        if (!taken.exists() && !taken.isSymLink())
            return false;
    }
}

void takeSnapshot(QWidget *window, Ui_Updater *ui)
{
    ui->downloadProgress_Total->setValue(72);
    ui->downloadProgress_Current->setValue(36);
    ui->lblUpdateMsg1->setText(QStringLiteral("Đang tải gói cập nhật · 72%"));
    ui->lblUpdateMsg2->setText(QStringLiteral("Đang kiểm tra tập tin · 36%"));

    QFile file;
    bool saved = claimSnapshotFile(file);
    if (saved) {
        // The update run keeps going: grab in this callback, before its next tick
        // writes its own values over the fixed ones.
        saved = window->grab().save(&file, "PNG");
        file.close();
        saved = saved && file.error() == QFileDevice::NoError;
        if (!saved)
            file.remove();
    }
    finishScriptedMode(window, saved ? 0 : 1);
}
