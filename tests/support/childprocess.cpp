#include "childprocess.h"

#include "processtree.h"

#include <QDebug>
#include <QThread>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

ChildProcess::ChildProcess(QObject *parent) : QProcess(parent), m_parentId(getpid()) {}

void ChildProcess::setupChildProcess()
{
    // Between fork and exec: only async-signal-safe calls. Should the test have
    // died before the signal was set up, the child is an orphan already.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != m_parentId)
        _exit(127);
}

bool ChildProcess::finishesWithin(int ceilingMs)
{
    if (waitForFinished(ceilingMs) || state() == QProcess::NotRunning)
        return true;
    const qint64 pid = processId();
    qWarning().noquote() << QStringLiteral("%1 did not end within %2 s:\n").arg(program()).arg(ceilingMs / 1000)
                                + describeProcessTree(pid);
    QThread::sleep(3);
    qWarning().noquote() << QStringLiteral("3 s later:\n") + describeProcessTree(pid);
    // What it started dies with it.
    kill();
    waitForFinished();
    return false;
}

QStringList parentDeathPrefix()
{
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--pdeathsig"), QStringLiteral("KILL")};
}
