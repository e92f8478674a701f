#ifndef DEMORUN_H
#define DEMORUN_H

#include <QString>

class QTimer;
class QWidget;
class Ui_Updater;

// What the status lines and progress bars show at one phase of the simulated
// update run.
struct DemoStep
{
    int total = 0;   // downloadProgress_Total
    int current = 0; // downloadProgress_Current
    QString status;  // lblUpdateMsg1
    QString detail;  // lblUpdateMsg2
};

// The step shown at a phase, 0 to 329, of the run's 330-step cycle.
DemoStep demoStepAt(int phase);

// The run's timer and its tick counter, as startDemoRun creates them. The timer
// is a child of the main window; the counter is freed when the timer is destroyed.
struct DemoRun
{
    QTimer *timer = nullptr;
    int *tick = nullptr;
};

// Creates the 90 ms run timer and its counter for the window, starts the timer
// and shows the first step at once.
DemoRun startDemoRun(QWidget *mainWindow, Ui_Updater *ui);

// Makes btnStartStop start the run over from its first step.
void connectDemoRestart(QTimer *timer, int *tick, Ui_Updater *ui);

// One step of the run: shows the counter's phase and advances the counter.
void demoUpdateTick(Ui_Updater *ui, int *tick);

// Pauses or resumes every 90 ms timer of the window and labels btnStartStop to match.
void toggleDemoRun(Ui_Updater *ui, QWidget *mainWindow);

// Sets the counter back to 0, restarts the timer and shows the first step.
void restartDemoRun(int *tick, QTimer *timer, Ui_Updater *ui);

#endif // DEMORUN_H
