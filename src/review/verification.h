#ifndef VERIFICATION_H
#define VERIFICATION_H

#include <QByteArray>
#include <QString>

class QImage;
class QWidget;
class Ui_Updater;

// The bytes of "verification.json": the three results as an indented JSON object
// with sorted keys and a trailing line feed.
QByteArray verificationReport(bool checksPassed, bool framesDiffer);

// Removes the report of an earlier verification from the current folder (or
// empties it where the folder lets nothing be removed), so that a run cut short
// at any moment leaves no report that claims success; says so on standard
// error when it cannot.
void discardEarlierVerificationReport();

// First stage of the self-test: checks the icon and translucency, works the
// radio buttons, the pause/resume and start buttons and a drag of the window,
// stops the update run, saves frame A and schedules the second stage.
void runVerification(QWidget *window, Ui_Updater *ui);

// Second stage: saves frame B, writes the report once both frames are saved and
// ends the program with 0 when every check passed, the skin moved between the
// frames and every file was written; else 1 (without a report when a frame is
// missing), with a line on standard error that says why. frameAProblem is why
// frame A was not saved, empty when it was.
void finishVerification(QWidget *window, const QImage &frameA, bool checksPassed, const QString &frameAProblem);

#endif // VERIFICATION_H
