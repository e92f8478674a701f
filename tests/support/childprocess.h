#ifndef CHILDPROCESS_H
#define CHILDPROCESS_H

#include <QProcess>
#include <QStringList>

// A process that a test starts and that ends with the test: the kernel sends
// it SIGKILL the moment the test's process dies, however it dies (a failed
// check, Qt Test's watchdog, CTest's time limit, a crash, SIGKILL). A command
// that starts further programs passes the same tie on with
// parentDeathPrefix().
class ChildProcess : public QProcess
{
public:
    explicit ChildProcess(QObject *parent = nullptr);

    // Waits for the process to end, up to the ceiling. When it is still
    // running then, writes to the test's output what it and every process
    // below it are doing, twice a few seconds apart, which tells a hung run
    // from a slow one, ends it and gives false.
    bool finishesWithin(int ceilingMs);

protected:
    void setupChildProcess() override;

private:
    qint64 m_parentId;
};

// The words that run a command tied the same way to the process that starts
// it, for wrappers (a shell, strace) that start the launcher in turn.
QStringList parentDeathPrefix();

#endif // CHILDPROCESS_H
