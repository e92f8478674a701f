/*
 * Checks how a frameless window is dragged by its background, by feeding made-up mouse events
 * through the application's event filters and reading back the window position. Every test starts
 * with a freshly shown window at (40, 30), so expected positions can be written as plain numbers.
 * sendMouse delivers the events, and a MouseRecorder on the target tells whether an event was
 * consumed on the way or reached the widget. A drag is a press, then moves, then a release, and
 * its state carries over from one call to the next, so the order of calls within a test matters.
 */
#include "launcher/demowindow.h"
#include "ui_updater.h"

#include <QtTest>

#include <memory>

namespace {

// Records the mouse events that reach a widget, i.e. that no application
// filter consumed before it.
class MouseRecorder : public QObject
{
public:
    // Qt runs application filters before the filters of the receiving object, so an event stopped
    // by an application filter does not get here. Returning false passes the event on, and the
    // widget reacts as it would without the recorder.
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            received << event->type();
            break;
        default:
            break;
        }
        return false;
    }
    // In order of arrival, so a test can compare the whole sequence as well as look for one type.
    QList<QEvent::Type> received;
};

// Sends a mouse event the way Qt delivers one: through the application's filters.
bool sendMouse(QWidget *target, QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // Derived from the global point at call time, so the two positions agree even after a drag has
    // moved the window.
    const QPoint local = target->mapFromGlobal(global);
    QMouseEvent event(type, QPointF(local), QPointF(global), button, buttons, Qt::NoModifier);
    // sendEvent is synchronous: the filters have run by the time it returns, so callers can check
    // positions at once. Calling the widget's event() directly would bypass the application
    // filters.
    QCoreApplication::sendEvent(target, &event);
    return event.isAccepted();
}

} // namespace

class tst_DemoWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void constructedFramelessAndTranslucent();
    void pressDecidesOnDrag_data();
    void pressDecidesOnDrag();
    void dragOfWindowItselfMovesByExactDistance();
    void moveWithoutLeftButtonEndsDrag();
    void releaseIsNeverConsumed();
    void secondPressRetakesOffset();
    void otherWindowsAreNotFiltered();
    void destroyedWindowLeavesNoFilter();

private:
    QWidget *widgetNamed(const QString &name) const;
    QWidget *pressTarget(const QString &name);

    // Owns the widgets that m_ui points to. After a reset those pointers dangle until init() runs
    // setupUi on a new window.
    std::unique_ptr<DemoWindow> m_window;
    Ui_Updater m_ui;
};

// Runs before each test function and each data row, so no drag state or added child widget carries
// over.
void tst_DemoWindow::init()
{
    m_window = std::make_unique<DemoWindow>();
    m_ui.setupUi(m_window.get());
    m_window->move(40, 30);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The positions expected by the tests are computed from this corner. If the window were placed
    // elsewhere, the test stops here and not at a misleading drag result.
    QCOMPARE(m_window->frameGeometry().topLeft(), QPoint(40, 30));
}

void tst_DemoWindow::cleanup()
{
    // Also fine after a test that has destroyed the window itself: resetting an empty pointer does
    // nothing.
    m_window.reset();
}

QWidget *tst_DemoWindow::widgetNamed(const QString &name) const
{
    // findChild searches descendants only, so the window needs a name of its own here. An unknown
    // name gives null, which the caller has to check.
    if (name == QLatin1String("window"))
        return m_window.get();
    return m_window->findChild<QWidget *>(name);
}

QWidget *tst_DemoWindow::pressTarget(const QString &name)
{
    if (name == QLatin1String("inside news view")) {
        // Any widget inside the news view counts as the news view.
        auto *inner = new QWidget(m_ui.webView);
        // The view is already visible, and a child added to a visible parent stays hidden until
        // its own show(). The view owns it, so it goes with the window in cleanup().
        inner->setGeometry(10, 10, 50, 30);
        inner->show();
        return inner;
    }
    return widgetNamed(name);
}

void tst_DemoWindow::constructedFramelessAndTranslucent()
{
    DemoWindow window;
    // Compares the whole set of flags, so an extra flag fails as well as a missing one.
    QCOMPARE(window.windowFlags(), Qt::Window | Qt::FramelessWindowHint);
    QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(!window.parent());
    // No meta-object of its own: the window reports itself as a main window.
    QCOMPARE(window.metaObject(), &QMainWindow::staticMetaObject);
}

void tst_DemoWindow::pressDecidesOnDrag_data()
{
    QTest::addColumn<QString>("target");
    // Passed as an int and cast back in the test, so the enum needs no metatype of its own.
    QTest::addColumn<int>("buttonValue");
    QTest::addColumn<bool>("drags");

    QTest::newRow("window itself") << "window" << int(Qt::LeftButton) << true;
    QTest::newRow("central widget") << "centralWidget" << int(Qt::LeftButton) << true;
    QTest::newRow("status line") << "lblUpdateMsg1" << int(Qt::LeftButton) << true;
    QTest::newRow("progress bar") << "downloadProgress_Total" << int(Qt::LeftButton) << true;
    QTest::newRow("push button") << "btnStartGame" << int(Qt::LeftButton) << false;
    QTest::newRow("small window button") << "btnHide" << int(Qt::LeftButton) << false;
    QTest::newRow("radio button") << "rbtnResolution800" << int(Qt::LeftButton) << false;
    QTest::newRow("news view") << "webView" << int(Qt::LeftButton) << false;
    QTest::newRow("inside news view") << "inside news view" << int(Qt::LeftButton) << false;
    // The last two rows use widgets that do drag with the left button, so the button alone makes
    // the difference.
    QTest::newRow("right button on background") << "centralWidget" << int(Qt::RightButton) << false;
    QTest::newRow("middle button on label") << "lblUpdateMsg1" << int(Qt::MiddleButton) << false;
}

void tst_DemoWindow::pressDecidesOnDrag()
{
    QFETCH(QString, target);
    QFETCH(int, buttonValue);
    const auto button = Qt::MouseButton(buttonValue);
    QFETCH(bool, drags);

    QWidget *widget = pressTarget(target);
    QVERIFY(widget);
    MouseRecorder recorder;
    widget->installEventFilter(&recorder);

    // Taken once, before any move: in the rows that drag, the same local point maps to a different
    // global point afterwards.
    const QPoint press = widget->mapToGlobal(QPoint(5, 5));
    sendMouse(widget, QEvent::MouseButtonPress, press, button, button);
    // A press that starts a drag is consumed; any other reaches its widget.
    QCOMPARE(recorder.received.contains(QEvent::MouseButtonPress), !drags);

    const QPoint start = m_window->pos();
    // A move has no button of its own; the one held down is in the buttons mask. From (40, 30) a
    // drag ends at (75, 50).
    sendMouse(widget, QEvent::MouseMove, press + QPoint(35, 20), Qt::NoButton, button);
    QCOMPARE(m_window->pos(), drags ? start + QPoint(35, 20) : start);
    QCOMPARE(recorder.received.contains(QEvent::MouseMove), !drags);

    sendMouse(widget, QEvent::MouseButtonRelease, press + QPoint(35, 20), button, Qt::NoButton);
    QVERIFY(recorder.received.contains(QEvent::MouseButtonRelease));
}

void tst_DemoWindow::dragOfWindowItselfMovesByExactDistance()
{
    // Frame top-left (40, 30), press at global (100, 100): offset (60, 70); a
    // move to (135, 120) puts the window at (75, 50).
    QWidget *window = m_window.get();
    sendMouse(window, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
    sendMouse(window, QEvent::MouseMove, QPoint(135, 120), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(m_window->pos(), QPoint(75, 50));
    sendMouse(window, QEvent::MouseButtonRelease, QPoint(135, 120), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(m_window->pos(), QPoint(75, 50));
    QCOMPARE(m_window->frameGeometry().topLeft(), QPoint(75, 50));

    // After the release, moves with the left button held (from another press
    // elsewhere) no longer drag.
    sendMouse(window, QEvent::MouseMove, QPoint(300, 300), Qt::NoButton, Qt::LeftButton);
    // With the old offset (60, 70) still in force, the window would now be at (240, 230).
    QCOMPARE(m_window->pos(), QPoint(75, 50));
}

void tst_DemoWindow::moveWithoutLeftButtonEndsDrag()
{
    // The window tracks the mouse, so it sees moves with no button held.
    QWidget *window = m_window.get();
    MouseRecorder recorder;
    window->installEventFilter(&recorder);
    sendMouse(window, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
    sendMouse(window, QEvent::MouseMove, QPoint(120, 110), Qt::NoButton, Qt::NoButton);
    // The press set the offset to (60, 70), so a drag still going on would give (60, 40).
    QCOMPARE(m_window->pos(), QPoint(40, 30));
    // The press is missing because it started a drag and was consumed. The move is there because,
    // without the left button, it is passed on.
    QCOMPARE(recorder.received, QList<QEvent::Type>{QEvent::MouseMove});

    // The drag is over: the button held again does not resume it.
    sendMouse(window, QEvent::MouseMove, QPoint(140, 130), Qt::NoButton, Qt::LeftButton);
    // A resumed drag would give (80, 60).
    QCOMPARE(m_window->pos(), QPoint(40, 30));
}

void tst_DemoWindow::releaseIsNeverConsumed()
{
    // Two widgets where a press starts a drag and a button where it does not. The target is passed
    // explicitly, so one fixed point serves all three.
    const QList<QWidget *> widgets = {m_window.get(), m_ui.centralWidget, m_ui.btnStartStop};
    for (QWidget *widget : widgets) {
        MouseRecorder recorder;
        widget->installEventFilter(&recorder);
        sendMouse(widget, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
        sendMouse(widget, QEvent::MouseButtonRelease, QPoint(100, 100), Qt::LeftButton, Qt::NoButton);
        QVERIFY2(recorder.received.contains(QEvent::MouseButtonRelease), qPrintable(widget->objectName()));
        widget->removeEventFilter(&recorder);
    }
}

void tst_DemoWindow::secondPressRetakesOffset()
{
    QWidget *background = m_ui.centralWidget;
    sendMouse(background, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
    sendMouse(background, QEvent::MouseMove, QPoint(110, 100), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(m_window->pos(), QPoint(50, 30));
    // A new press while dragging measures the offset afresh from where the window is now.
    sendMouse(background, QEvent::MouseButtonPress, QPoint(200, 200), Qt::LeftButton, Qt::LeftButton);
    sendMouse(background, QEvent::MouseMove, QPoint(201, 205), Qt::NoButton, Qt::LeftButton);
    // At the second press the window is at (50, 30), so the offset becomes (150, 170) and the move
    // to (201, 205) gives (51, 35). The first offset, (60, 70), would give (141, 135).
    QCOMPARE(m_window->pos(), QPoint(51, 35));
}

void tst_DemoWindow::otherWindowsAreNotFiltered()
{
    QWidget other;
    other.resize(200, 100);
    // A press on a label drags when the label is in the demo window, so here only the different
    // window can make the press pass through.
    auto *child = new QLabel(QStringLiteral("other"), &other);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));

    MouseRecorder recorder;
    child->installEventFilter(&recorder);
    sendMouse(child, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    sendMouse(child, QEvent::MouseMove, QPoint(50, 50), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(recorder.received, (QList<QEvent::Type>{QEvent::MouseButtonPress, QEvent::MouseMove}));
    // Had the foreign press been taken, the offset would be (-30, -20) and the move to (50, 50)
    // would give (80, 70).
    QCOMPARE(m_window->pos(), QPoint(40, 30));

    // Nor does another window's press change our drag state.
    sendMouse(m_ui.centralWidget, QEvent::MouseMove, QPoint(70, 70), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(m_window->pos(), QPoint(40, 30));
}

void tst_DemoWindow::destroyedWindowLeavesNoFilter()
{
    // Destroyed before the other widget gets its press; a filter still registered with the
    // application would then run on a dead object.
    m_window.reset();
    QWidget other;
    other.show();
    MouseRecorder recorder;
    other.installEventFilter(&recorder);
    sendMouse(&other, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(recorder.received, QList<QEvent::Type>{QEvent::MouseButtonPress});
}

// Supplies a main() with a QApplication, which widgets require. The .moc include after it is
// needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_DemoWindow)
#include "tst_demowindow.moc"
