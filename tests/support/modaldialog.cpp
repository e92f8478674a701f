/*
 * Answers a modal dialog from within its own event loop. The opening call blocks, but a 5 ms timer
 * keeps firing in the loop that the dialog runs, finds the visible dialog among the top-level
 * widgets and passes it to the handler once.
 */
#include "modaldialog.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

namespace {

QDialog *visibleDialog()
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

bool whileModalDialogRuns(const std::function<void()> &open, const std::function<void(QDialog *)> &handle)
{
    bool shown = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QDialog *dialog = visibleDialog();
        if (!dialog)
            return;
        poll.stop();
        shown = true;
        // The handler may close and delete the dialog; the guard then turns null and the check
        // below leaves it alone.
        QPointer<QDialog> guard(dialog);
        handle(dialog);
        // A failed check inside the handler returns early; never leave the test hanging.
        if (guard && guard->isVisible())
            guard->reject();
    });
    poll.start();
    open();
    poll.stop();
    return shown;
}
