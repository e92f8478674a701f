#ifndef SNAPSHOT_H
#define SNAPSHOT_H

#include <QString>

class QImage;
class QWidget;
class Ui_Updater;

// The picture name for the number n (1, 2, ...).
QString snapshotFileName(int n);

// Saves the picture, whole, as the first numbered picture in the current folder
// whose name no file, folder or link holds. The name appears only once the
// picture is complete and is claimed atomically, so runs started together in
// one folder never share a name and nothing is ever overwritten. The name
// taken, or empty when the picture could not be saved, with why in problem
// (unless that is null).
QString saveSnapshotPicture(const QImage &picture, QString *problem = nullptr);

// Fills the status area with fixed demonstration values, saves a picture of the
// window under the first free numbered name and ends the program: exit code 0
// when the picture was saved, else 1 (and no file is left behind), with a line
// on standard error that says why.
void takeSnapshot(QWidget *window, Ui_Updater *ui);

#endif // SNAPSHOT_H
