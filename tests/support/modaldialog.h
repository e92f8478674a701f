#ifndef MODALDIALOG_H
#define MODALDIALOG_H

#include <functional>

class QDialog;

// Calls `open`, which runs a modal dialog and returns once it has closed. As
// soon as the dialog shows, it is handed to `handle` inside the dialog's own
// event loop; a dialog that `handle` leaves open is rejected. Returns whether
// a dialog showed.
bool whileModalDialogRuns(const std::function<void()> &open, const std::function<void(QDialog *)> &handle);

#endif // MODALDIALOG_H
