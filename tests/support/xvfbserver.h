#ifndef XVFBSERVER_H
#define XVFBSERVER_H

#include "childprocess.h"

#include <QString>

// A private X server for one test program: Xvfb picks a free display number
// itself and reports it, so tests running side by side never collide.
class XvfbServer
{
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // Starts the server; false (with errorString() set) when it cannot run.
    bool start();
    QString display() const { return m_display; }
    qint64 processId() const { return m_process.processId(); }
    QString errorString() const { return m_error; }

private:
    ChildProcess m_process;
    QString m_display;
    QString m_error;
};

#endif // XVFBSERVER_H
