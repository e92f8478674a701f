#ifndef LAUNCHERPROCESS_H
#define LAUNCHERPROCESS_H

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The launcher program as built alongside the tests.
QString launcherPath();

// The environment to start the launcher in: Qt's offscreen platform, or the xcb
// platform on the given X display.
QProcessEnvironment offscreenEnvironment();
QProcessEnvironment xcbEnvironment(const QString &display);

// Starts the launcher with the arguments in the folder; the caller owns the
// process and waits for it.
void startLauncher(QProcess &process, const QStringList &arguments, const QProcessEnvironment &environment,
                   const QString &workingDirectory);

#endif // LAUNCHERPROCESS_H
