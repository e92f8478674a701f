// Measures the scripted modes' timeline as a review script sees it: the real
// launcher runs --vexdocs-review and --verify headless (Qt's offscreen
// platform), writing into a tmpfs where the machine has one, and the figures
// come from the modification times of the frames it writes.
//
// Usage: corvane-timeline-bench [RUNS]   (default 3 runs of each mode; the
// median of each figure is printed last)
#include "childprocess.h"
#include "launcherprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace {

constexpr int ReviewFrames = 24;
constexpr long TmpfsMagic = 0x01021994;
// Generous for a busy machine; an idle one takes a few seconds.
constexpr int RunCeilingMs = 180000;

struct Figures
{
    double reviewSpanMs = 0;
    double widestGapMs = 0;
    int widestGapAfter = 0;
    double wholeRunMs = 0;
    double verifyGapMs = 0;
    qint64 frameBytes = 0;
};

// A file's modification time in milliseconds, to the file system's precision.
double modifiedMs(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return status.st_mtim.tv_sec * 1000.0 + status.st_mtim.tv_nsec / 1e6;
}

// A folder for the outputs: on a tmpfs, where the disk's speed does not count.
QString outputBase()
{
    struct statfs volume;
    if (::statfs("/dev/shm", &volume) == 0 && volume.f_type == TmpfsMagic && QFileInfo("/dev/shm").isWritable())
        return QStringLiteral("/dev/shm");
    return QDir::tempPath();
}

bool isTmpfs(const QString &path)
{
    struct statfs volume;
    return ::statfs(QFile::encodeName(path).constData(), &volume) == 0 && volume.f_type == TmpfsMagic;
}

// Runs the launcher in the mode in the folder and gives the wall time from
// its start to its exit; negative when it failed.
double runMode(const QString &mode, const QString &folder)
{
    ChildProcess process;
    QElapsedTimer clock;
    clock.start();
    startLauncher(process, {mode}, offscreenEnvironment(), folder, QProcess::SeparateChannels);
    if (!process.finishesWithin(RunCeilingMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        std::fprintf(stderr, "corvane-launcher %s failed:\n%s\n", qPrintable(mode),
                     process.readAllStandardError().constData());
        return -1;
    }
    return clock.nsecsElapsed() / 1e6;
}

bool measure(const QString &base, Figures &figures)
{
    QTemporaryDir folder(base + QStringLiteral("/corvane-timeline-XXXXXX"));
    if (!folder.isValid())
        return false;
    const QDir cwd(folder.path());

    figures.wholeRunMs = runMode(QStringLiteral("--vexdocs-review"), cwd.path());
    if (figures.wholeRunMs < 0)
        return false;
    QVector<double> times;
    for (int i = 0; i < ReviewFrames; ++i) {
        const QString frame = QStringLiteral("vexdocs-review/frame-%1.png").arg(i, 3, 10, QLatin1Char('0'));
        times << modifiedMs(cwd.filePath(frame));
    }
    figures.reviewSpanMs = times.last() - times.first();
    for (int i = 1; i < ReviewFrames; ++i) {
        if (times.at(i) - times.at(i - 1) > figures.widestGapMs) {
            figures.widestGapMs = times.at(i) - times.at(i - 1);
            figures.widestGapAfter = i - 1;
        }
    }
    figures.frameBytes = QFileInfo(cwd.filePath(QStringLiteral("vexdocs-review/frame-000.png"))).size();

    if (runMode(QStringLiteral("--verify"), cwd.path()) < 0)
        return false;
    figures.verifyGapMs = modifiedMs(cwd.filePath(QStringLiteral("verify-frame-b.png")))
        - modifiedMs(cwd.filePath(QStringLiteral("verify-frame-a.png")));
    return true;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    const int middle = values.size() / 2;
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

void printFigures(const char *label, double span, double gap, const QString &gapPlace, double whole,
                  double verifyGap, double bytes)
{
    std::printf("  %-8s %8.0f ms %7.0f ms %-7s %7.2f s %8.0f ms %10.0f\n", label, span, gap, qPrintable(gapPlace),
                whole / 1000, verifyGap, bytes);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    const QString base = outputBase();

    std::printf("The scripted modes' timeline, %d run%s of each mode, offscreen, output in %s (%s).\n", runs,
                runs == 1 ? "" : "s", qPrintable(base), isTmpfs(base) ? "tmpfs" : "not a tmpfs");
    std::printf("  review span: frame-000 to frame-023 (%d x 120 ms = 2760 ms meant)\n", ReviewFrames - 1);
    std::printf("  widest gap:  between two consecutive frames (120 ms meant)\n");
    std::printf("  whole run:   the review, from the launcher's start to its exit\n");
    std::printf("  verify gap:  verify-frame-a.png to verify-frame-b.png (650 ms meant)\n");
    std::printf("  bytes:       frame-000.png\n\n");
    std::printf("  %-8s %11s %18s %9s %11s %10s\n", "", "review span", "widest gap", "whole run", "verify gap",
                "bytes");

    QVector<double> spans, gaps, wholes, verifyGaps, bytes;
    for (int run = 1; run <= runs; ++run) {
        Figures figures;
        if (!measure(base, figures))
            return 1;
        const QByteArray label = "run " + QByteArray::number(run);
        printFigures(label.constData(), figures.reviewSpanMs, figures.widestGapMs,
                     QStringLiteral("(%1-%2)").arg(figures.widestGapAfter).arg(figures.widestGapAfter + 1),
                     figures.wholeRunMs, figures.verifyGapMs, figures.frameBytes);
        spans << figures.reviewSpanMs;
        gaps << figures.widestGapMs;
        wholes << figures.wholeRunMs;
        verifyGaps << figures.verifyGapMs;
        bytes << figures.frameBytes;
    }
    printFigures("median", median(spans), median(gaps), QString(), median(wholes), median(verifyGaps),
                 median(bytes));
    std::fflush(stdout);
    return 0;
}
