#include "ceilings.h"
#include "childprocess.h"
#include "launcherprocess.h"
#include "processtree.h"

#include <QtTest>

#include <cerrno>
#include <csignal>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// An end-to-end test killed in the middle of a case leaves nothing running:
// neither its X server nor the launcher nor what serves its folder (fusefat),
// however many wrappers (a shell in a mount namespace of its own, strace,
// valgrind, a change of user) stand between the test and the launcher. This
// program becomes the reaper of every process orphaned below it, so whatever
// outlives the killed test shows up here as its own child.
namespace {

QString programName(const ProcessInfo &process)
{
    return QFileInfo(process.program).fileName();
}

// Whether the process runs the launcher: the program itself, or valgrind's
// tool running it.
bool runsLauncher(const ProcessInfo &process)
{
    return process.program == QFileInfo(launcherPath()).canonicalFilePath()
        || (process.program.contains(QLatin1String("/valgrind/")) && process.arguments.contains(launcherPath()));
}

// Every process below this one that is still running, but the one given;
// ended ones that no one has reaped yet do not count.
QList<ProcessInfo> runningBelowUs(qint64 except = 0)
{
    QList<ProcessInfo> running;
    const QList<ProcessInfo> tree = processTree(getpid());
    for (const ProcessInfo &process : tree.mid(1)) {
        if (process.state != 'Z' && process.state != 'X' && process.pid != except)
            running.append(process);
    }
    return running;
}

// The test under trial, in a process group of its own: when it dies with
// stopped processes below it, their group is theirs alone, and no hangup
// meant for an orphaned group can reach this program.
class TestUnderTrial : public ChildProcess
{
protected:
    void setupChildProcess() override
    {
        ChildProcess::setupChildProcess();
        setpgid(0, 0);
    }
};

// A member of the test's process group whose parent, this program, stands
// outside the group, so that the group is never orphaned when the test dies.
// The kernel hangs up an orphaned group that has stopped members (SIGHUP,
// then SIGCONT), and as the threads of a dying test end one by one, it may
// judge the group orphaned while a thread that is still ending holds the
// test's children, before they are handed on with their parent-death signal:
// they would die of the hangup, which no test's death sends on its own.
class GroupAnchor : public ChildProcess
{
public:
    explicit GroupAnchor(qint64 group) : m_group(pid_t(group)) {}

protected:
    void setupChildProcess() override
    {
        ChildProcess::setupChildProcess();
        if (setpgid(0, m_group) != 0)
            _exit(127);
    }

private:
    pid_t m_group;
};

} // namespace

class tst_NothingLeftBehind : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedTestLeavesNothing_data();
    void killedTestLeavesNothing();
    void cleanup();
};

void tst_NothingLeftBehind::initTestCase()
{
    QVERIFY2(QFileInfo(launcherPath()).isExecutable(), qPrintable(launcherPath()));
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
}

void tst_NothingLeftBehind::killedTestLeavesNothing_data()
{
    QTest::addColumn<QString>("test");
    QTest::addColumn<QString>("testCase");
    // Programs besides the launcher that must be running below the test
    // before it is killed, so that the case shows what it claims to.
    QTest::addColumn<QStringList>("wrappers");

    QTest::newRow("launcher on Xvfb") << CORVANE_LAUNCHERPROCESS_TEST << "showsFramelessTranslucentWindowUnderX11"
                                      << QStringList{"Xvfb"};
    QTest::newRow("launcher traced by strace")
        << CORVANE_HOSTILEENVIRONMENTS_TEST << "modesEndAsUsual:offscreen, --vexdocs-review, usual"
        << QStringList{"strace"};
    QTest::newRow("launcher below a shell in a mount namespace")
        << CORVANE_REVIEWPROCESS_TEST << "fullDisk:offscreen, report does not fit" << QStringList{"dash"};
    QTest::newRow("launcher run as another user") << CORVANE_HOSTILEOUTPUTS_TEST
                                                  << "readOnlyFolderWithEarlierFiles:review" << QStringList();
    // fusefat serves the launcher's folder, and both are below the shell that mounted it.
    QTest::newRow("launcher on FAT through FUSE")
        << CORVANE_FILESYSTEMS_TEST << "fatThroughFuse:review, twice" << QStringList{"dash", "fusefat"};
#ifdef CORVANE_MEMCHECK_TEST
    QTest::newRow("launcher under valgrind") << CORVANE_MEMCHECK_TEST << "scriptedModeUnderMemcheck:vexdocs-review"
                                             << QStringList();
#endif
}

void tst_NothingLeftBehind::killedTestLeavesNothing()
{
    QFETCH(QString, test);
    QFETCH(QString, testCase);
    QFETCH(QStringList, wrappers);

    // The killed test cannot remove its temporary folders; they go with this one.
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temporary.path());
    TestUnderTrial process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(test, {testCase});
    QVERIFY2(process.waitForStarted(Ceiling::Step), qPrintable(process.errorString()));
    GroupAnchor anchor(process.processId());
    anchor.start(QStringLiteral("sleep"), {QStringLiteral("infinity")});
    QVERIFY2(anchor.waitForStarted(Ceiling::Step), qPrintable(anchor.errorString()));

    // In the middle of the case: the launcher and its wrappers are running.
    QStringList missing;
    const auto caseIsRunning = [&] {
        missing = QStringList{QStringLiteral("the launcher")} + wrappers;
        for (const ProcessInfo &running : processTree(process.processId())) {
            if (runsLauncher(running))
                missing.removeAll(QStringLiteral("the launcher"));
            missing.removeAll(programName(running));
        }
        return missing.isEmpty() || process.state() == QProcess::NotRunning;
    };
    QTRY_VERIFY_WITH_TIMEOUT(caseIsRunning(), Ceiling::Run);
    if (!missing.isEmpty()) {
        // A machine without what the case needs (strace, private mounts,
        // another user) has the test skip it.
        const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
        const int skip = output.indexOf(QLatin1String("SKIP   : "));
        if (skip >= 0)
            QSKIP(qPrintable(QStringLiteral("the test skips the case: ") + output.mid(skip).section('\n', 0, 1)));
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("the test ended before it ran ") + missing.join(", ")));
    const QList<ProcessInfo> started = processTree(process.processId()).mid(1);

    // Everything it started is frozen first, so that a process outliving the
    // test cannot end on its own by finishing its run: it would stay stopped.
    // A stopped process still dies of SIGKILL.
    for (auto it = started.crbegin(); it != started.crend(); ++it)
        ::kill(pid_t(it->pid), SIGSTOP);
    QCOMPARE(::kill(pid_t(process.processId()), SIGKILL), 0);
    QVERIFY(process.waitForFinished(Ceiling::Step));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);

    // Everything it had started dies with it, of the signal the test's death
    // sent: each ends killed, or it outlived the test. The orphans are this
    // program's children now, and it learns how they ended by reaping them.
    QMap<qint64, QString> endings;
    const auto allEnded = [&] {
        for (const ProcessInfo &child : started) {
            if (endings.contains(child.pid))
                continue;
            int status = 0;
            const pid_t reaped = waitpid(pid_t(child.pid), &status, WNOHANG);
            if (reaped == pid_t(child.pid)) {
                const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
                endings.insert(child.pid, killed ? QString()
                                                 : QStringLiteral("%1 outlived the test and ended with status %2: %3")
                                                       .arg(child.pid)
                                                       .arg(status)
                                                       .arg(child.arguments.join(QLatin1Char(' ')).left(200)));
            } else if (reaped < 0 && errno == ECHILD && !QFileInfo::exists(QStringLiteral("/proc/%1").arg(child.pid))) {
                endings.insert(child.pid, QString()); // ended before the test did, and was reaped by it
            }
        }
        return endings.size() == started.size() && runningBelowUs(anchor.processId()).isEmpty();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(allEnded(),
                              qPrintable(QStringLiteral("still running:\n")
                                         + describeProcesses(runningBelowUs(anchor.processId()))
                                         + QStringLiteral("of those the test had started:\n")
                                         + describeProcesses(started)),
                              Ceiling::Step);
    QStringList outlived = endings.values();
    outlived.removeAll(QString());
    QVERIFY2(outlived.isEmpty(), qPrintable(outlived.join(QLatin1Char('\n'))));
}

// Whatever a failed case left running is ended here, so that this test in
// turn leaves nothing behind.
void tst_NothingLeftBehind::cleanup()
{
    for (const ProcessInfo &process : runningBelowUs())
        ::kill(pid_t(process.pid), SIGKILL);
}

QTEST_GUILESS_MAIN(tst_NothingLeftBehind)
#include "tst_nothingleftbehind.moc"
