#ifndef STARTUP_H
#define STARTUP_H

#include <QMap>
#include <QString>
#include <QStringList>

class DemoWindow;
class QAbstractButton;
class Ui_Updater;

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

#endif // STARTUP_H
