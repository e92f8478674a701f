#ifndef TESTLAUNCHER_H
#define TESTLAUNCHER_H

#include "ui_updater.h"

#include <QMainWindow>
#include <QWidget>

class QTimer;

// Stands in for the launcher's main window: frameless and translucent, and
// moved by a drag of its background with the left button, unless told not to.
class WindowStandIn : public QMainWindow
{
public:
    WindowStandIn();
    bool draggable = true;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPoint m_grabOffset;
};

// Stands in for the animated skin: paints something new every time it is
// painted, unless it is told to hold still.
class SkinStandIn : public QWidget
{
public:
    explicit SkinStandIn(QWidget *parent);
    bool animated = true;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_paints = 0;
};

// A launcher window with its form and just the behaviour that the scripted modes
// drive and measure: a background that changes with every paint; a 90 ms update
// run carrying the property by which the review finds it; a pause button that
// toggles the run and a start button that stops it and shows "DEMO".
class TestLauncher
{
public:
    TestLauncher();

    WindowStandIn window;
    Ui_Updater ui;
    SkinStandIn *skin = nullptr;
    QTimer *run = nullptr;
};

#endif // TESTLAUNCHER_H
