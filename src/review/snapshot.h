#ifndef SNAPSHOT_H
#define SNAPSHOT_H

#include <QString>

class QFile;
class QWidget;
class Ui_Updater;

// The picture name for the number n (1, 2, ...).
QString snapshotFileName(int n);

// Creates, exclusively, the first numbered picture in the current folder whose
// name no file, folder or link holds yet, and leaves it open for writing. Runs
// started together in one folder therefore never share a name. False when the
// folder refuses the file for any reason but the name being taken.
bool claimSnapshotFile(QFile &file);

// Fills the status area with fixed demonstration values, saves a picture of the
// window under the first free numbered name and ends the program: exit code 0
// when the picture was saved, else 1 (and no file is left behind).
void takeSnapshot(QWidget *window, Ui_Updater *ui);

#endif // SNAPSHOT_H
