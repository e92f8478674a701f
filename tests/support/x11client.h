#ifndef X11CLIENT_H
#define X11CLIENT_H

#include "ceilings.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <cstdint>

struct xcb_connection_t;

// What the X server knows about a top-level window.
struct X11WindowInfo
{
    uint32_t id = 0;
    QRect geometry; // in root coordinates
    int depth = 0;  // 32 for a window with per-pixel transparency
    bool mapped = false;
    bool decorationsOff = false; // _MOTIF_WM_HINTS asks for no frame
    QString title;
    // _NET_WM_WINDOW_OPACITY: 0 is fully transparent, 0xffffffff opaque; a
    // window without the property is opaque.
    bool hasOpacity = false;
    uint32_t opacity = 0xffffffffu;
};

// A minimal X client with which end-to-end tests look at and close the real
// program's window as a window manager or a user would.
class X11Client
{
public:
    explicit X11Client(const QString &display);
    ~X11Client();
    X11Client(const X11Client &) = delete;
    X11Client &operator=(const X11Client &) = delete;

    bool isConnected() const { return m_connection != nullptr; }

    // The mapped top-level window that the process with this pid created, if any.
    X11WindowInfo findWindowOf(qint64 pid);
    // The same, once the process has mapped it, or an unmapped result after the time limit.
    X11WindowInfo waitForWindowOf(qint64 pid, int timeLimitMs = Ceiling::Step);
    // Waits for the process to map its window and asks the window to close the
    // moment the X server reports the map, before the process can do much more
    // than draw it. Gives back the window, unmapped after the time limit.
    X11WindowInfo closeWhenMapped(qint64 pid, int timeLimitMs = Ceiling::Step);
    // The window that has the keyboard focus (0 for none, 1 for the pointer's root).
    uint32_t inputFocus();
    // Every mapped top-level window of the process, bottom to top.
    QList<X11WindowInfo> windowsOf(qint64 pid);
    // What the screen shows in the rectangle (root coordinates), as a person sees it.
    QImage grabScreen(const QRect &area);
    QImage grabScreen();
    // Asks the window to close, as a window manager's close button does.
    void requestClose(uint32_t window);

private:
    uint32_t atom(const char *name);

    xcb_connection_t *m_connection = nullptr;
    uint32_t m_root = 0;
};

#endif // X11CLIENT_H
