/*
 * Checks the simulated update run in two layers. demoStepAt turns a phase number into the texts
 * and bar values to show, and is tested directly against a table and against formulas. The
 * timer-driven run is tested through RunFixture, which sets up a real form and starts the run,
 * while fireTimeout advances it one step at a time. The run's counter holds the phase to show
 * next, so it is one ahead of what the widgets display. Replaced allocation functions and
 * FreeWatch together show when that counter is released.
 */
#include "launcher/demorun.h"
#include "ui_updater.h"

#include <QtTest>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <new>

// Counts the frees of one watched heap block, so that a test can tell that the
// run's counter is freed exactly once without touching freed memory. This
// program replaces the global allocation functions; a block handed out again
// by operator new is no longer the watched one.
namespace {

// Address of the watched block as a number, with 0 for none. It is initialised at compile time, so
// operator new can use it even for allocations made before main.
std::atomic<quintptr> watchedBlock{0};
std::atomic<int> watchedFrees{0};

void noteFree(void *pointer)
{
    // The null check matters: while nothing is watched the address is 0, and each delete of a null
    // pointer would otherwise be counted. The watch stays on after a hit, so a second free of the
    // same block would raise the count to 2.
    if (pointer && reinterpret_cast<quintptr>(pointer) == watchedBlock.load())
        ++watchedFrees;
}

// The address and the count are global, so only one watch can be in use at a time.
class FreeWatch
{
public:
    explicit FreeWatch(const void *block)
    {
        // The count is cleared before the address is set, so that a free right after the watch
        // begins is not lost.
        watchedFrees = 0;
        watchedBlock = reinterpret_cast<quintptr>(block);
    }
    ~FreeWatch() { watchedBlock = 0; }
    int frees() const { return watchedFrees.load(); }
};

} // namespace

void *operator new(std::size_t size)
{
    // operator new must return a usable pointer even for size 0, whereas malloc(0) may return
    // null. Asking for one byte avoids a false bad_alloc.
    void *pointer = std::malloc(size ? size : 1);
    if (!pointer)
        throw std::bad_alloc();
    // The exchange clears the watch only if this very address is being handed out again; the later
    // free by its new owner is then not counted. A local copy is needed because a failed exchange
    // overwrites the expected value.
    quintptr expected = reinterpret_cast<quintptr>(pointer);
    watchedBlock.compare_exchange_strong(expected, 0);
    return pointer;
}

void operator delete(void *pointer) noexcept
{
    // The address is noted before the block is released. Afterwards another thread could already
    // have been given the same address.
    noteFree(pointer);
    std::free(pointer);
}

// The compiler may choose this sized form instead of the plain one, so both have to count. The
// standard array forms end up in these functions as well.
void operator delete(void *pointer, std::size_t) noexcept
{
    noteFree(pointer);
    std::free(pointer);
}

namespace {

// Number of phases in one cycle: 20 connecting, 180 downloading, 25 verifying and 105 ready. At 90
// ms a step this makes 29.7 seconds.
constexpr int Cycle = 330;

// The run's timer fires only through its event loop; tests drive it one step at
// a time instead of waiting for the clock.
void fireTimeout(QTimer *timer)
{
    // The direct call runs the connected slots before it returns, so callers can check the widgets
    // at once. It does not depend on the timer being active.
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
}

QString speedOf(const DemoStep &step)
{
    // "%1%  ·  %2 MB/s  ·  DEMO"
    const QStringList parts = step.detail.split(QStringLiteral("  ·  "));
    // For "10%  ·  10.4 MB/s  ·  DEMO" the middle part is "10.4 MB/s", and dropping its last five
    // characters leaves "10.4". Texts of the other stages do not split into three parts and give
    // an empty string.
    return parts.size() == 3 ? parts.at(1).chopped(5) : QString();
}

struct RunFixture
{
    RunFixture()
    {
        // The run writes its first step into the widgets as it starts, so the form has to be set
        // up before.
        ui.setupUi(&window);
        run = startDemoRun(&window, &ui);
    }

    // What the widgets show, as a step.
    DemoStep shown() const
    {
        DemoStep step;
        step.total = ui.downloadProgress_Total->value();
        step.current = ui.downloadProgress_Current->value();
        step.status = ui.lblUpdateMsg1->text();
        step.detail = ui.lblUpdateMsg2->text();
        return step;
    }

    QMainWindow window;
    Ui_Updater ui;
    // The fixture deletes nothing of this itself: the timer is a child of the window, and the
    // counter is freed along with the timer.
    DemoRun run;
};

} // namespace

// Kept out of the unnamed namespace because QCOMPARE finds it from inside Qt through the argument
// types, and that lookup does not see into unnamed namespaces.
static bool operator==(const DemoStep &a, const DemoStep &b)
{
    return a.total == b.total && a.current == b.current && a.status == b.status && a.detail == b.detail;
}

namespace QTest {
// Lets a failed QCOMPARE print both steps. QtTest releases the returned text with delete[], which
// is why it is made by qstrdup.
template <>
char *toString(const DemoStep &step)
{
    // Status and detail are filled in by a single arg call, so percent signs inside these texts
    // are not taken for further placeholders.
    return qstrdup(QStringLiteral("{%1, %2, \"%3\", \"%4\"}")
                       .arg(step.total)
                       .arg(step.current)
                       .arg(step.status, step.detail)
                       .toUtf8()
                       .constData());
}
} // namespace QTest

class tst_DemoRun : public QObject
{
    Q_OBJECT

private slots:
    void stepAtPhase_data();
    void stepAtPhase();
    void everyPhase();
    void speedWrapsBackTo84_data();
    void speedWrapsBackTo84();
    void numbersIgnoreTheLocale();

    void startShowsFirstStep();
    void timerStepsThroughTheCycleAndWraps();
    void counterStartsOverBeforeOverflowing();
    void pauseAndResumeKeepTheCounter();
    void toggleActsOnEvery90msTimerOnly();
    void toggleWithoutRunTimerChangesNothing();
    void restartStartsFromFirstStep_data();
    void restartStartsFromFirstStep();
    void counterFreedOnceWithItsTimer_data();
    void counterFreedOnceWithItsTimer();
};

void tst_DemoRun::stepAtPhase_data()
{
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("detail");

    const QString connecting = QStringLiteral("Đang kết nối máy chủ cập nhật…");
    const QString checkingClient = QStringLiteral("Đang kiểm tra phiên bản client");
    const QString verifying = QStringLiteral("Đang kiểm tra dữ liệu…");
    const QString verified = QStringLiteral("Xác minh tập tin hoàn tất");
    const QString ready = QStringLiteral("Cập nhật hoàn tất · Sẵn sàng vào game");
    const QString demo = QStringLiteral("Bản trình diễn · Kéo nền để di chuyển");
    const auto loading = [](const char *name) { return QStringLiteral("Đang tải: ") + QLatin1String(name); };

    // The rows sit on both sides of each change of text: 19 and 20, 44 and 45, 89 and 90, 134 and
    // 135, 179 and 180, 199 and 200, 224 and 225.
    QTest::newRow("0 connecting") << 0 << 0 << 0 << connecting << checkingClient;
    QTest::newRow("19 last connecting") << 19 << 9 << 32 << connecting << checkingClient;
    // Up to phase 199 the total is phase / 2 and the current value is phase * 7 % 101, here 10 and
    // 140 - 101 = 39. The speed is 8.4 plus 0.1 for each unit of phase % 32, here 8.4 + 2.0 =
    // 10.4.
    QTest::newRow("20 first download") << 20 << 10 << 39 << loading("data/world.pak")
                                       << QStringLiteral("10%  ·  10.4 MB/s  ·  DEMO");
    QTest::newRow("44") << 44 << 22 << 5 << loading("data/world.pak") << QStringLiteral("22%  ·  9.6 MB/s  ·  DEMO");
    QTest::newRow("45") << 45 << 22 << 12 << loading("data/skills.pak") << QStringLiteral("22%  ·  9.7 MB/s  ·  DEMO");
    // 48 % 32 is 16, so the speed is 8.4 + 1.6 = 10.0. The decimal must be printed even when it is
    // zero.
    QTest::newRow("48 whole speed") << 48 << 24 << 33 << loading("data/skills.pak")
                                    << QStringLiteral("24%  ·  10.0 MB/s  ·  DEMO");
    // 72 * 7 = 504 and 504 % 101 = 100, so the current bar can be full in the middle of a
    // download.
    QTest::newRow("72 current full") << 72 << 36 << 100 << loading("data/skills.pak")
                                     << QStringLiteral("36%  ·  9.2 MB/s  ·  DEMO");
    QTest::newRow("89") << 89 << 44 << 17 << loading("data/skills.pak") << QStringLiteral("44%  ·  10.9 MB/s  ·  DEMO");
    QTest::newRow("90") << 90 << 45 << 24 << loading("ui/interface.pak") << QStringLiteral("45%  ·  11.0 MB/s  ·  DEMO");
    QTest::newRow("134 whole speed") << 134 << 67 << 29 << loading("ui/interface.pak") << QStringLiteral("67%  ·  9.0 MB/s  ·  DEMO");
    QTest::newRow("135") << 135 << 67 << 36 << loading("sound/battle.pak") << QStringLiteral("67%  ·  9.1 MB/s  ·  DEMO");
    QTest::newRow("179") << 179 << 89 << 41 << loading("sound/battle.pak") << QStringLiteral("89%  ·  10.3 MB/s  ·  DEMO");
    // The package changes every 45 phases and there are four of them, so 180 / 45 = 4 comes round
    // to the first one again.
    QTest::newRow("180 world again") << 180 << 90 << 48 << loading("data/world.pak")
                                     << QStringLiteral("90%  ·  10.4 MB/s  ·  DEMO");
    QTest::newRow("199 last download") << 199 << 99 << 80 << loading("data/world.pak")
                                       << QStringLiteral("99%  ·  9.1 MB/s  ·  DEMO");
    QTest::newRow("200 verifying") << 200 << 100 << 100 << verifying << verified;
    QTest::newRow("224 last verifying") << 224 << 100 << 100 << verifying << verified;
    QTest::newRow("225 ready") << 225 << 100 << 100 << ready << demo;
    QTest::newRow("329 last") << 329 << 100 << 100 << ready << demo;
}

void tst_DemoRun::stepAtPhase()
{
    QFETCH(int, phase);
    QFETCH(int, total);
    QFETCH(int, current);
    QFETCH(QString, status);
    QFETCH(QString, detail);

    const DemoStep step = demoStepAt(phase);
    QCOMPARE(step.total, total);
    QCOMPARE(step.current, current);
    QCOMPARE(step.status, status);
    QCOMPARE(step.detail, detail);
}

void tst_DemoRun::everyPhase()
{
    // The exact characters: one ellipsis U+2026, middle dots U+00B7 with two
    // blanks on each side in the download line, one blank before "MB/s".
    const QRegularExpression downloadDetail(QStringLiteral("^(\\d+)%\\x{20}\\x{20}\\x{b7}\\x{20}\\x{20}(\\d+\\.\\d) "
                                                           "MB/s\\x{20}\\x{20}\\x{b7}\\x{20}\\x{20}DEMO$"));
    QVERIFY(downloadDetail.isValid());
    const QStringList packageOrder{"data/world.pak", "data/skills.pak", "ui/interface.pak", "sound/battle.pak"};

    DemoStep previous;
    for (int phase = 0; phase < Cycle; ++phase) {
        // Names the phase in each failure message, since the line number alone would not tell
        // which pass of the loop failed.
        const QByteArray where = "phase " + QByteArray::number(phase);
        const DemoStep step = demoStepAt(phase);

        // The total may stay the same from one phase to the next but must not drop. The fall back
        // to 0 happens only between cycles, which this loop does not cross.
        QVERIFY2(step.total >= previous.total, where);
        QVERIFY2(step.current >= 0 && step.current <= 100, where);
        // Checks both directions: 199 / 2 rounds down to 99, so 100 first appears at phase 200 and
        // stays until the end.
        QVERIFY2((step.total == 100) == (phase >= 200), where);
        if (phase < 200)
            QVERIFY2(step.current == (phase * 7) % 101, where);
        else
            QVERIFY2(step.current == 100, where);

        if (phase < 20) {
            QVERIFY2(step.status == QStringLiteral("Đang kết nối máy chủ cập nhật\u2026"), where);
            QVERIFY2(step.detail == QStringLiteral("Đang kiểm tra phiên bản client"), where);
        } else if (phase < 200) {
            const QRegularExpressionMatch match = downloadDetail.match(step.detail);
            QVERIFY2(match.hasMatch(), qPrintable(where + ": " + step.detail));
            QVERIFY2(match.captured(1).toInt() == step.total, where);
            QVERIFY2(step.total == phase / 2, where);
            QVERIFY2(step.status == QStringLiteral("Đang tải: ") + packageOrder.at((phase / 45) % 4), where);
            // The speed climbs by 0.1 a step and falls back to 8.4 every 32 phases.
            const double speed = match.captured(2).toDouble();
            // The highest speed comes from the remainder 31: 8.4 + 3.1 = 11.5. The small tolerance
            // absorbs the rounding of decimals held as doubles.
            QVERIFY2(speed >= 8.4 - 1e-9 && speed <= 11.5 + 1e-9, where);
            // Phase 20 is left out because the step before it is still connecting and has no speed
            // to compare with.
            if (phase > 20) {
                const double rise = speed - speedOf(previous).toDouble();
                // At a multiple of 32 the speed falls from 11.5 to 8.4, a change of -3.1; at the
                // other phases it rises by 0.1.
                QVERIFY2(phase % 32 == 0 ? qAbs(rise + 3.1) < 1e-9 : qAbs(rise - 0.1) < 1e-9, where);
            }
        } else if (phase < 225) {
            QVERIFY2(step.status == QStringLiteral("Đang kiểm tra dữ liệu\u2026"), where);
            QVERIFY2(step.detail == QStringLiteral("Xác minh tập tin hoàn tất"), where);
        } else {
            QVERIFY2(step.status == QStringLiteral("Cập nhật hoàn tất \u00b7 Sẵn sàng vào game"), where);
            QVERIFY2(step.detail == QStringLiteral("Bản trình diễn \u00b7 Kéo nền để di chuyển"), where);
        }
        // Every Vietnamese letter is one precomposed code point.
        QVERIFY2(step.status.normalized(QString::NormalizationForm_C) == step.status, where);
        QVERIFY2(step.detail.normalized(QString::NormalizationForm_C) == step.detail, where);
        previous = step;
    }
}

void tst_DemoRun::speedWrapsBackTo84_data()
{
    QTest::addColumn<int>("phase");
    // Gives the phases 31, 63, 95, 127, 159 and 191. Both phases of each pair lie in the download
    // stage, the only one that shows a speed.
    for (int phase = 31; phase < 199; phase += 32)
        QTest::addRow("%d to %d", phase, phase + 1) << phase;
}

void tst_DemoRun::speedWrapsBackTo84()
{
    QFETCH(int, phase);
    QCOMPARE(speedOf(demoStepAt(phase)), QStringLiteral("11.5"));
    QCOMPARE(speedOf(demoStepAt(phase + 1)), QStringLiteral("8.4"));
}

void tst_DemoRun::numbersIgnoreTheLocale()
{
    const QLocale saved;
    // German writes a decimal comma, so formatting by the default locale would give "9,1" here.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const DemoStep step = demoStepAt(199);
    // The locale is restored before the comparison, because a failing QCOMPARE returns at once and
    // would leave it changed for the tests that follow.
    QLocale::setDefault(saved);
    QCOMPARE(step.detail, QStringLiteral("99%  ·  9.1 MB/s  ·  DEMO"));

    // This locale has its own digit characters, so it also shows whether the percentage and not
    // just the decimal point ignores the default.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const DemoStep arabic = demoStepAt(90);
    QLocale::setDefault(saved);
    QCOMPARE(arabic.detail, QStringLiteral("45%  ·  11.0 MB/s  ·  DEMO"));
}

void tst_DemoRun::startShowsFirstStep()
{
    RunFixture fixture;
    const DemoRun &run = fixture.run;

    QVERIFY(run.timer);
    QVERIFY(run.tick);
    // The start itself has already shown phase 0, so the counter points to phase 1.
    QCOMPARE(*run.tick, 1);
    QCOMPARE(run.timer->parent(), &fixture.window);
    QVERIFY(run.timer->isActive());
    QCOMPARE(run.timer->interval(), 90);
    QVERIFY(!run.timer->isSingleShot());
    QCOMPARE(run.timer->timerType(), Qt::CoarseTimer);
    QCOMPARE(run.timer->property("vexdocsDemoProgress"), QVariant(true));
    QCOMPARE(run.timer->dynamicPropertyNames(), QList<QByteArray>{"vexdocsDemoProgress"});
    QCOMPARE(fixture.shown(), demoStepAt(0));
    QCOMPARE(fixture.ui.lblUpdateMsg1->text(), QStringLiteral("Đang kết nối máy chủ cập nhật…"));
    QCOMPARE(fixture.ui.lblUpdateMsg2->text(), QStringLiteral("Đang kiểm tra phiên bản client"));
    QVERIFY(fixture.ui.btnStartGame->isEnabled());
    // The run leaves the pause button's text to the start-up.
    QCOMPARE(fixture.ui.btnStartStop->text(), QStringLiteral("Chạy Lại"));
}

void tst_DemoRun::timerStepsThroughTheCycleAndWraps()
{
    RunFixture fixture;
    // Two cycles and a bit: every phase, the wrap from 329 to 0 and beyond.
    for (int expectedTick = 1; expectedTick < 2 * Cycle + 5; ++expectedTick) {
        // Disabled before each step, so that the check below proves that the step itself enables
        // the button again.
        fixture.ui.btnStartGame->setEnabled(false);
        fireTimeout(fixture.run.timer);
        const QByteArray where = "step " + QByteArray::number(expectedTick);
        QVERIFY2(*fixture.run.tick == expectedTick + 1, where);
        QVERIFY2(fixture.shown() == demoStepAt(expectedTick % Cycle), where);
        QVERIFY2(fixture.ui.btnStartGame->isEnabled(), where);
        // The ticks run from 1 to 664, so this is reached at 330 and at 660.
        if (expectedTick % Cycle == 0) {
            QCOMPARE(fixture.shown(), demoStepAt(0));
            QCOMPARE(fixture.ui.downloadProgress_Total->value(), 0);
        }
    }
    QCOMPARE(fixture.ui.btnStartStop->text(), QStringLiteral("Chạy Lại"));
}

void tst_DemoRun::counterStartsOverBeforeOverflowing()
{
    RunFixture fixture;
    // The largest whole number of cycles that an int holds.
    constexpr int wrap = INT_MAX - INT_MAX % Cycle;
    // With a 32-bit int, INT_MAX is 2147483647 and leaves the remainder 67, so wrap is 2147483580.
    // Being a multiple of the cycle, it stands for phase 0, and going back to 0 there keeps the
    // phases in sequence.
    static_assert(wrap % Cycle == 0 && wrap > INT_MAX - Cycle, "wrap point");

    *fixture.run.tick = wrap - 2;
    // wrap - 2 stands for phase 328. This step shows it and counts up normally; the next one shows
    // phase 329 and sets the counter to 0 instead of wrap.
    fireTimeout(fixture.run.timer);
    QCOMPARE(fixture.shown(), demoStepAt(Cycle - 2));
    QCOMPARE(*fixture.run.tick, wrap - 1);

    fireTimeout(fixture.run.timer);
    QCOMPARE(fixture.shown(), demoStepAt(Cycle - 1));
    QCOMPARE(*fixture.run.tick, 0);

    for (int phase = 0; phase < 25; ++phase) {
        fireTimeout(fixture.run.timer);
        QCOMPARE(fixture.shown(), demoStepAt(phase));
    }
    QCOMPARE(*fixture.run.tick, 25);
}

void tst_DemoRun::pauseAndResumeKeepTheCounter()
{
    RunFixture fixture;
    for (int i = 0; i < 71; ++i)
        fireTimeout(fixture.run.timer);
    // The counter was 1 after the start, and 71 steps bring it to 72 while the widgets show phase
    // 71.
    QCOMPARE(*fixture.run.tick, 72);
    const DemoStep before = fixture.shown();

    toggleDemoRun(&fixture.ui, &fixture.window);
    QVERIFY(!fixture.run.timer->isActive());
    QCOMPARE(fixture.ui.btnStartStop->text(), QStringLiteral("Chạy Lại"));
    QCOMPARE(*fixture.run.tick, 72);
    QCOMPARE(fixture.shown(), before);

    toggleDemoRun(&fixture.ui, &fixture.window);
    QVERIFY(fixture.run.timer->isActive());
    QCOMPARE(fixture.run.timer->interval(), 90);
    QCOMPARE(fixture.ui.btnStartStop->text(), QStringLiteral("Dừng Lại"));
    QCOMPARE(*fixture.run.tick, 72);
    // No step runs at the resume itself; the next one is the next phase.
    QCOMPARE(fixture.shown(), before);
    fireTimeout(fixture.run.timer);
    QCOMPARE(fixture.shown(), demoStepAt(72));
    QCOMPARE(*fixture.run.tick, 73);
}

void tst_DemoRun::toggleActsOnEvery90msTimerOnly()
{
    RunFixture fixture;
    // A second 90 ms timer deeper in the window, stopped, and timers of other intervals.
    auto *second = new QTimer(fixture.ui.centralWidget);
    second->setInterval(90);
    auto *repaint = new QTimer(fixture.ui.centralWidget);
    repaint->start(40);
    auto *other = new QTimer(&fixture.window);
    other->setInterval(91);

    const auto timers = fixture.window.findChildren<QTimer *>();
    QVERIFY(timers.contains(second));
    QList<QTimer *> runTimers;
    for (QTimer *timer : timers) {
        if (timer->interval() == 90)
            runTimers << timer;
    }
    QCOMPARE(runTimers.size(), 2);
    // Worked out before the toggle, while isActive still tells what will happen: a running timer
    // is about to be stopped and a stopped one started.
    const QString expectedText = [&] {
        // The text is set once for each 90 ms timer, so the last one found decides it.
        return runTimers.last()->isActive() ? QStringLiteral("Chạy Lại") : QStringLiteral("Dừng Lại");
    }();

    // Each timer is switched according to its own state, so a single call stops one and starts the
    // other.
    toggleDemoRun(&fixture.ui, &fixture.window);
    QVERIFY(!fixture.run.timer->isActive());
    QVERIFY(second->isActive());
    QCOMPARE(second->interval(), 90);
    QVERIFY(repaint->isActive());
    QCOMPARE(repaint->interval(), 40);
    QVERIFY(!other->isActive());
    QCOMPARE(fixture.ui.btnStartStop->text(), expectedText);

    toggleDemoRun(&fixture.ui, &fixture.window);
    QVERIFY(fixture.run.timer->isActive());
    QVERIFY(!second->isActive());
    QVERIFY(repaint->isActive());
    QVERIFY(!other->isActive());
}

void tst_DemoRun::toggleWithoutRunTimerChangesNothing()
{
    QMainWindow window;
    Ui_Updater ui;
    ui.setupUi(&window);
    auto *repaint = new QTimer(&window);
    repaint->start(40);
    // Differs from the text that the form sets up, so an unwanted change back to that text would
    // be noticed.
    ui.btnStartStop->setText(QStringLiteral("Dừng Lại"));

    toggleDemoRun(&ui, &window);
    QCOMPARE(ui.btnStartStop->text(), QStringLiteral("Dừng Lại"));
    QVERIFY(repaint->isActive());
}

void tst_DemoRun::restartStartsFromFirstStep_data()
{
    QTest::addColumn<int>("steps");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("right after the start") << 0 << false;
    QTest::newRow("downloading") << 100 << false;
    QTest::newRow("ready, stopped") << 300 << true;
    // After 400 steps the widgets show 400 - 330 = phase 70 of the second cycle, so the restart
    // has to clear more than one cycle from the counter.
    QTest::newRow("second cycle, stopped") << 400 << true;
}

void tst_DemoRun::restartStartsFromFirstStep()
{
    QFETCH(int, steps);
    QFETCH(bool, stopped);

    RunFixture fixture;
    connectDemoRestart(fixture.run.timer, fixture.run.tick, &fixture.ui);
    for (int i = 0; i < steps; ++i)
        fireTimeout(fixture.run.timer);
    if (stopped)
        fixture.run.timer->stop();

    // click works without the window being shown and runs the connected slots before it returns.
    fixture.ui.btnStartStop->click();
    // The restart leaves the same state as a fresh start: phase 0 is displayed at once and the
    // counter is 1, so the next timeout moves on to phase 1 and does not repeat phase 0.
    QCOMPARE(*fixture.run.tick, 1);
    QCOMPARE(fixture.shown(), demoStepAt(0));
    QVERIFY(fixture.run.timer->isActive());
    QCOMPARE(fixture.run.timer->interval(), 90);
    QCOMPARE(fixture.ui.btnStartStop->text(), QStringLiteral("Chạy Lại"));

    fireTimeout(fixture.run.timer);
    QCOMPARE(fixture.shown(), demoStepAt(1));
}

void tst_DemoRun::counterFreedOnceWithItsTimer_data()
{
    QTest::addColumn<bool>("deleteTimerFirst");
    QTest::newRow("timer deleted") << true;
    QTest::newRow("window destroyed") << false;
}

void tst_DemoRun::counterFreedOnceWithItsTimer()
{
    QFETCH(bool, deleteTimerFirst);

    // Held on the heap so that the window can be destroyed in the middle of the test, while the
    // watch still counts.
    auto fixture = std::make_unique<RunFixture>();
    connectDemoRestart(fixture->run.timer, fixture->run.tick, &fixture->ui);
    FreeWatch watch(fixture->run.tick);

    // Stopping, pausing, resuming and restarting keep the counter.
    for (int i = 0; i < 5; ++i)
        fireTimeout(fixture->run.timer);
    toggleDemoRun(&fixture->ui, &fixture->window);
    toggleDemoRun(&fixture->ui, &fixture->window);
    fixture->ui.btnStartStop->click();
    fixture->run.timer->stop();
    QCOMPARE(watch.frees(), 0);

    if (deleteTimerFirst) {
        // A deleted timer removes itself from its parent's children, so the window will not delete
        // it a second time.
        delete fixture->run.timer;
        QCOMPARE(watch.frees(), 1);
    }
    fixture.reset();
    // Holds for both rows. In the first the count must not rise again with the window; in the
    // second the window's destruction deletes the timer, which frees the counter.
    QCOMPARE(watch.frees(), 1);
}

QTEST_MAIN(tst_DemoRun)
#include "tst_demorun.moc"
