// Measures what the animated skin costs: one paint of the skin next to a plain
// copy of a picture of the same size, and the processor time that the running
// launcher takes while it sits on screen and animates.
//
// Usage: corvane-bench [SECONDS]   (default 10 seconds of watching per window)
//
// It starts a private X server and runs the real launcher on it. For comparison
// it also runs a second launcher window, inside a child of this program, whose
// repaint tick updates only the animated parts of the skin instead of the whole
// frame; that variant exists only here.
#include "app/startup.h"
#include "launcher/corvaneframe.h"
#include "launcher/demowindow.h"
#include "launcher/skinanimation.h"
#include "launcherprocess.h"
#include "ui_updater.h"
#include "x11client.h"
#include "xvfbserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <numeric>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

const QString RegionsOption = QStringLiteral("--animated-regions-window");
const QSize WindowSize(960, 640);

struct Timing
{
    double medianMicroseconds = 0;
    double meanMicroseconds = 0;
};

Timing timeIt(const std::function<void()> &work, int runs = 300)
{
    for (int i = 0; i < 20; ++i)
        work();
    QVector<double> samples;
    samples.reserve(runs);
    QElapsedTimer clock;
    for (int i = 0; i < runs; ++i) {
        clock.start();
        work();
        samples.append(clock.nsecsElapsed() / 1000.0);
    }
    std::sort(samples.begin(), samples.end());
    Timing timing;
    timing.medianMicroseconds = samples.at(runs / 2);
    timing.meanMicroseconds = std::accumulate(samples.cbegin(), samples.cend(), 0.0) / runs;
    return timing;
}

void printTiming(const char *what, const Timing &timing)
{
    std::printf("  %-52s %9.1f us median %9.1f us mean\n", what, timing.medianMicroseconds, timing.meanMicroseconds);
}

// Processor time a process has used so far, user and system, in seconds.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name in parentheses may hold blanks: count fields after it.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks / sysconf(_SC_CLK_TCK);
}

// The share of one core that a process takes over the given time.
double watchCpu(qint64 pid, int seconds)
{
    const double before = cpuSeconds(pid);
    QElapsedTimer clock;
    clock.start();
    QThread::sleep(seconds);
    const double after = cpuSeconds(pid);
    return 100.0 * (after - before) / (clock.elapsed() / 1000.0);
}

// Starts a program on the X server, waits until its window shows and has
// settled, watches its processor time, then ends it.
bool measureWindow(const char *what, const QString &program, const QStringList &arguments, XvfbServer &xvfb,
                   int seconds)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(xcbEnvironment(xvfb.display()));
    process.start();
    if (!process.waitForStarted()) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        return false;
    }
    X11Client client(xvfb.display());
    if (!client.waitForWindowOf(process.processId()).mapped) {
        std::fprintf(stderr, "%s showed no window\n", qPrintable(program));
        process.kill();
        process.waitForFinished();
        return false;
    }
    QThread::sleep(2);
    const double serverBefore = cpuSeconds(xvfb.processId());
    QElapsedTimer clock;
    clock.start();
    const double share = watchCpu(process.processId(), seconds);
    const double serverShare = 100.0 * (cpuSeconds(xvfb.processId()) - serverBefore) / (clock.elapsed() / 1000.0);
    std::printf("  %-52s %8.2f %% of a core (X server: %.2f %%)\n", what, share, serverShare);
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
    return true;
}

// The parts of the 960 x 640 frame that the animation touches, with a pixel of
// room for antialiasing.
QRegion animatedRegion()
{
    const QTransform toFrame = overlayToSkin()
        * QTransform::fromScale(WindowSize.width() / qreal(SkinSize.width()), WindowSize.height() / qreal(SkinSize.height()));
    const auto frameRect = [&](const QRectF &overlay) {
        return toFrame.mapRect(overlay).toAlignedRect().adjusted(-2, -2, 2, 2);
    };
    QRegion region;
    region += frameRect(mainGlowEllipse(QPointF(1274, 166)));
    region += frameRect(secondGlowEllipse());
    // Embers sway 9 units around bases from 510 to 1284 and climb from 275 to 90.
    region += frameRect(QRectF(510 - 9 - 2, 90 - 4, 1284 - 510 + 2 * (9 + 2), 275 - 90 + 2 * 4));
    return region;
}

// The launcher window as the program builds it, with its repaint tick redone
// to update only the animated region. Runs until it is terminated.
int runAnimatedRegionsWindow(int argc, char *argv[])
{
    const std::unique_ptr<QApplication> application = createApplication(argc, argv);
    DemoWindow window;
    Ui_Updater ui;
    ButtonStyleSheets sheets;
    buildLauncherWindow(window, ui, sheets);

    auto *frame = ui.centralWidget->findChild<QWidget *>(QStringLiteral("corvaneAnimatedFrame"));
    frame->findChild<QTimer *>()->stop();
    const QRegion region = animatedRegion();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, frame, [frame, region] {
        if (frame->isVisible() && !frame->window()->isMinimized())
            frame->update(region);
    });
    tick.start(40);

    window.show();
    return QCoreApplication::exec();
}

void benchmarkPaints()
{
    DemoWindow window;
    Ui_Updater ui;
    ButtonStyleSheets sheets;
    buildLauncherWindow(window, ui, sheets);
    auto *frame = static_cast<CorvaneFrame *>(ui.centralWidget->findChild<QWidget *>(QStringLiteral("corvaneAnimatedFrame")));
    const QPixmap skin(QStringLiteral(":/corvane_ilvarth/background-v1.png"));

    QImage target(WindowSize, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    double seconds = 0;

    std::printf("One paint at %dx%d, onto a 32-bit image with alpha:\n", WindowSize.width(), WindowSize.height());
    const Timing skinPaint = timeIt([&] {
        QPainter painter(&target);
        frame->paintSkin(painter, seconds += 0.04);
    });
    printTiming("(a) skin paint: picture, glows, 22 embers", skinPaint);

    const QPixmap prescaled = skin.scaled(WindowSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const Timing blit = timeIt([&] {
        QPainter painter(&target);
        painter.drawPixmap(0, 0, prescaled);
    });
    printTiming("(b) plain blit of a pre-scaled 960x640 pixmap", blit);
    std::printf("  %-52s %9.2f x\n", "(a) / (b)", skinPaint.medianMicroseconds / blit.medianMicroseconds);

    std::printf("For comparison:\n");
    printTiming("skin paint stretching the picture every time", timeIt([&] {
                    QPainter painter(&target);
                    painter.setRenderHint(QPainter::Antialiasing);
                    painter.setRenderHint(QPainter::SmoothPixmapTransform);
                    drawStretchedSkin(painter, skin, WindowSize);
                    frame->paintOverlay(painter, seconds += 0.04);
                }, 60));
    printTiming("glows and embers alone", timeIt([&] {
                    QPainter painter(&target);
                    frame->paintOverlay(painter, seconds += 0.04);
                }));
    printTiming("whole window with its controls (grab)", timeIt([&] { window.grab(); }, 100));
}

} // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]) == RegionsOption)
            return runAnimatedRegionsWindow(argc, argv);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QApplication> application = createApplication(argc, argv);
    const int seconds = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;

    benchmarkPaints();

    XvfbServer xvfb;
    if (!xvfb.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(xvfb.errorString()));
        return 1;
    }
    std::printf("Processor time over %d s, window shown on Xvfb (xcb), idle and animating:\n", seconds);
    const bool ok = measureWindow("(c) corvane-launcher, whole frame every 40 ms", launcherPath(), {}, xvfb, seconds)
        && measureWindow("    variant: only the animated parts every 40 ms", QCoreApplication::applicationFilePath(),
                         {RegionsOption}, xvfb, seconds);
    std::fflush(stdout);
    return ok ? 0 : 1;
}
