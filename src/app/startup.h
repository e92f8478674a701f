#ifndef STARTUP_H
#define STARTUP_H

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class DemoWindow;
class QAbstractButton;
class QApplication;
class QWidget;
class Ui_Updater;

// Creates the application object as the launcher runs in it: high-DPI scaling
// turned off before it exists, since every control sits at a fixed pixel place
// over the painted skin; the compiled-in bold Tahoma registered; and, on a
// system without fonts, that face made the default font.
std::unique_ptr<QApplication> createApplication(int &argc, char **argv);

// Whether the platform offers any font at all. Qt's "minimal" platform offers
// none and takes no application fonts, and Qt WebKit crashes on the first text
// it lays out without one.
bool platformHasFonts();

// The style sheet that each button of the form carried before the demonstration
// wiring gave it a skin of its own.
using ButtonStyleSheets = QMap<QAbstractButton *, QString>;

// Builds the launcher into a freshly constructed window: every start-up step
// from setting up the form to giving the window its final icon and title.
// The window is not shown. The form record and the recorded style sheets must
// outlive the window's event loop: the window's reactions point into the record.
void buildLauncherWindow(DemoWindow &window, Ui_Updater &ui, ButtonStyleSheets &recordedStyleSheets);

enum class ScriptedMode {
    None,
    Verify,
    Snapshot,
};

// The scripted mode that the command line asks for. Options match exactly and
// case-sensitively wherever they stand; "--verify" wins over "--snapshot".
ScriptedMode scriptedModeFor(const QStringList &arguments);

// Schedules the scripted mode to run once the shown window has settled; the
// window is the timer's context, so nothing runs once it is gone.
void armScriptedMode(DemoWindow &window, Ui_Updater &ui, ScriptedMode mode);

// The exit code of a scripted run that the command line asks for but that never
// finished, its window closed first: 1 when the verification or the snapshot
// was to end the program, 4 for the review alone. Empty without a scripted mode.
std::optional<int> unfinishedRunExitCode(const QStringList &arguments);

// The program's exit code once the event loop has returned the result: the code
// of the scripted mode that finished first; a scripted run that did not finish
// fails with its code above; without a scripted mode, the loop's result.
int programExitCode(const QWidget &window, const QStringList &arguments, int loopResult);

// Shows the built window, arms the scripted mode that the arguments ask for and
// runs the event loop until the program is to end; gives back its exit code.
// The report of an earlier verification goes before the window shows, and a
// scripted run whose window is closed before it finished says so on standard
// error.
int runLauncher(DemoWindow &window, Ui_Updater &ui, const QStringList &arguments);

#endif // STARTUP_H
