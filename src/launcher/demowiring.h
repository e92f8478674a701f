#ifndef DEMOWIRING_H
#define DEMOWIRING_H

class QString;
class QWidget;
class Ui_Updater;

// Turns the set-up form into the interactive demonstration: gives the buttons
// hand cursors, skins and a common tool tip, loads the first news page with
// every link handed back to the program, starts the simulated update run and
// connects every control that reacts. The accent colour tints two of the skins.
// The form record must outlive the window: the reactions reach the controls
// through it.
void wireDemoBehaviour(QWidget *mainWindow, Ui_Updater *ui, const QString &accentColour);

#endif // DEMOWIRING_H
