/*
 * Builds a small modal dialog on the stack, runs it and lets it go on return, so nothing carries
 * over from one opening to the next.
 */
#include "launcher/optionsdialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

void showOptionsDialog(QWidget *mainWindow)
{
    // Declared in creation order, so that every widget is destroyed before the
    // dialog that parents it and the dialog never deletes one of them.
    QDialog dialog(mainWindow, Qt::WindowFlags());
    dialog.setWindowTitle(QStringLiteral("Tùy chọn · Demo"));
    // Constructing the layout with the dialog installs it there; addWidget then makes the dialog
    // the parent of widgets created with none.
    QVBoxLayout layout(&dialog);

    QLabel heading(QStringLiteral("THIẾT LẬP TRÌNH DIỄN"), nullptr, Qt::WindowFlags());
    layout.addWidget(&heading, 0, Qt::Alignment());

    QCheckBox interfaceSounds(QStringLiteral("Âm thanh giao diện"), nullptr);
    interfaceSounds.setChecked(true);
    layout.addWidget(&interfaceSounds, 0, Qt::Alignment());

    QCheckBox enterGameAfterUpdate(QStringLiteral("Tự động vào game sau cập nhật"), nullptr);
    layout.addWidget(&enterGameAfterUpdate, 0, Qt::Alignment());

    QLabel note(QStringLiteral("Các tùy chọn chỉ minh họa, không ghi cấu hình game."), nullptr, Qt::WindowFlags());
    layout.addWidget(&note, 0, Qt::Alignment());

    QPushButton agree(QStringLiteral("Đồng ý"), nullptr);
    layout.addWidget(&agree, 0, Qt::Alignment());
    QObject::connect(&agree, &QAbstractButton::clicked, &dialog, &QDialog::accept);

    // Set on the dialog, the sheet cascades to the labels, check boxes and button inside it.
    dialog.setStyleSheet(QStringLiteral("QDialog{background:#182426;} QLabel,QCheckBox{color:#ecdbb2;padding:8px;} "
                                        "QPushButton{padding:10px;background:#b98c42;color:#181a16;}"));
    // A nested event loop runs here, so the window's timers keep firing while the dialog is open.
    // The result is ignored: accepting and dismissing are equivalent.
    dialog.exec();
}
