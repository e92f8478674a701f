#ifndef DEMOWINDOW_H
#define DEMOWINDOW_H

#include <QMainWindow>
#include <QPoint>

// The launcher's frameless, translucent top-level window. It has no title bar, so
// it moves itself: an event filter on the application sees the mouse events of all
// its widgets and drags the window while the left button is held on its background.
class DemoWindow : public QMainWindow
{
public:
    DemoWindow();
    ~DemoWindow() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_dragging = false;
    QPoint m_dragOffset;
};

#endif // DEMOWINDOW_H
