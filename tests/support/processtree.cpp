/*
 * Takes a snapshot of /proc and turns it into a process tree or into text. Each numeric entry is
 * read into a ProcessInfo and filed under its parent, and the tree is then gathered from the root
 * down. The describing functions only format such a list. A process that ends before its stat file
 * is read is left out.
 */
#include "processtree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <unistd.h>

namespace {

QByteArray readProcFile(qint64 pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool readProcess(qint64 pid, ProcessInfo &info)
{
    // The name in the second field may hold spaces and parentheses: the
    // fields after it start behind the last ')'.
    const QByteArray stat = readProcFile(pid, "stat");
    const int nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return false;
    // Skipping the ')' and the space makes field 0 the state, 1 the parent, and 11 and 12 the user
    // and system ticks.
    const QList<QByteArray> fields = stat.mid(nameEnd + 2).split(' ');
    if (fields.size() < 13)
        return false;
    info.pid = pid;
    info.state = fields.at(0).isEmpty() ? '?' : fields.at(0).at(0);
    info.parentId = fields.at(1).toLongLong();
    static const double ticks = double(sysconf(_SC_CLK_TCK));
    // At 100 ticks a second, 150 user and 50 system ticks give 2.0 seconds.
    info.cpuSeconds = (fields.at(11).toLongLong() + fields.at(12).toLongLong()) / ticks;
    info.program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    info.waitChannel = QString::fromLatin1(readProcFile(pid, "wchan"));
    info.arguments.clear();
    const QByteArray commandLine = readProcFile(pid, "cmdline");
    for (const QByteArray &argument : commandLine.split('\0'))
        info.arguments.append(QString::fromLocal8Bit(argument));
    // Each argument ends in a null byte, so "a\0b\0" splits into "a", "b" and an empty piece,
    // which is dropped. An empty command line ends up as no arguments.
    if (!info.arguments.isEmpty() && info.arguments.constLast().isEmpty())
        info.arguments.removeLast();
    return true;
}

} // namespace

QList<ProcessInfo> processTree(qint64 root)
{
    QHash<qint64, QList<ProcessInfo>> children;
    ProcessInfo rootInfo;
    bool rootFound = false;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        ProcessInfo info;
        if (!isNumber || !readProcess(pid, info))
            continue;
        if (pid == root) {
            rootInfo = info;
            rootFound = true;
        } else {
            children[info.parentId].append(info);
        }
    }
    QList<ProcessInfo> tree;
    if (!rootFound)
        return tree;
    tree.append(rootInfo);
    // The list grows while it is walked: each process appends its children at the end, so the
    // order is level by level, and the loop ends once no process adds more. Going by index keeps
    // this valid when the list reallocates.
    for (int i = 0; i < tree.size(); ++i)
        tree.append(children.value(tree.at(i).pid));
    return tree;
}

QString describeProcesses(const QList<ProcessInfo> &processes)
{
    QString text;
    for (const ProcessInfo &process : processes) {
        // The last two texts go in with one arg call, so a "%1" inside a command line is not taken
        // for a placeholder.
        text += QStringLiteral("%1 (parent %2) %3, %4 s of processor time, waiting in %5: %6\n")
                    .arg(process.pid)
                    .arg(process.parentId)
                    .arg(QLatin1Char(process.state))
                    .arg(process.cpuSeconds, 0, 'f', 2)
                    .arg(process.waitChannel.isEmpty() ? QStringLiteral("-") : process.waitChannel,
                         process.arguments.join(QLatin1Char(' ')).left(300));
    }
    return text;
}

QString describeProcessTree(qint64 root)
{
    const QList<ProcessInfo> tree = processTree(root);
    return tree.isEmpty() ? QStringLiteral("process %1 is gone\n").arg(root) : describeProcesses(tree);
}
