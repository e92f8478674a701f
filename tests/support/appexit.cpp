#include "appexit.h"

#include <QCoreApplication>
#include <QTimer>

int runUntilExit(const std::function<void()> &start, int timeLimitMs)
{
    // Both timers die with this call, so neither can reach a later test's loop.
    QTimer starter;
    starter.setSingleShot(true);
    QObject::connect(&starter, &QTimer::timeout, start);
    starter.start(0);

    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    limit.start(timeLimitMs);

    // QCoreApplication::exec, unlike a local QEventLoop, forgets an earlier exit
    // request, so a test can run one mode after another.
    return QCoreApplication::exec();
}
