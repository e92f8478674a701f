#ifndef OPTIONSDIALOG_H
#define OPTIONSDIALOG_H

class QWidget;

// Shows the demonstration options dialog modally over the main window and
// returns once it is closed. The dialog is built afresh every time; its choices
// only illustrate and are never read or stored.
void showOptionsDialog(QWidget *mainWindow);

#endif // OPTIONSDIALOG_H
