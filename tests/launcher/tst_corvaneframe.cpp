/*
 * Exercises the animated skin that lies beneath the controls of the launcher window. init gives
 * each test function, and each data row, a new window with the form and skin in place, and cleanup
 * destroys it again. Window tests find the skin through frame and either let its timer run or fire
 * it by hand, while painting tests call paintSkin on off-screen images and compare pixels. Tests
 * of what building a frame does to its surroundings use plain parent widgets and place their
 * labels and web views before the frame, because ones added later are expected to stay untouched.
 */
#include "ceilings.h"
#include "launcher/corvaneframe.h"
#include "launcher/demowindow.h"
#include "launcher/skinanimation.h"
#include "ui_updater.h"

#include <QtTest>
#include <QWebFrame>
#include <QWebView>

#include <memory>

namespace {

const QString SkinPath = QStringLiteral(":/corvane_ilvarth/background-v1.png");
// The text has to match in full. movesOnlyTheTestLabel derives several of its near misses from it.
const QString TestLabelText = QStringLiteral("UI TEST - NO SELF UPDATE");

// Counts the events of some types that reach an object.
class EventCounter : public QObject
{
public:
    EventCounter(QObject *target, QEvent::Type type)
        : m_type(type)
    {
        // Neither object owns the other. Qt drops the filter by itself when one of them is
        // destroyed, so there is no removal here.
        target->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++count;
        return false;
    }
    int count = 0;

private:
    QEvent::Type m_type;
};

// Records which widget each mouse press is bound for, before any other
// application filter can take it. The press first passes the window-system
// window, which is no widget.
class PressRecorder : public QObject
{
public:
    // Qt asks the most recently installed application filter first, so create the recorder after
    // the window has set up its own filters.
    PressRecorder() { qApp->installEventFilter(this); }
    ~PressRecorder() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType())
            pressed << watched;
        return false;
    }
    QList<QObject *> pressed;
};

QImage transparentImage(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without the fill both the comparisons and the
    // alpha checks would read garbage.
    image.fill(Qt::transparent);
    return image;
}

CorvaneFrame *buildFrame(QWidget *parent)
{
    return new CorvaneFrame(parent, SkinPath, QPointF(1274, 166), QColor(230, 217, 211));
}

} // namespace

class tst_CorvaneFrame : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void frameAfterStartUp();
    void pressOnBareSkinDragsWindow();
    void repaintsOnlyWhileItCanBeSeen();
    void grabsOfTheWindowDiffer();
    void cachedPaintMatchesDirectPaint_data();
    void cachedPaintMatchesDirectPaint();
    void pictureIsStretchedOverAnyFrame();
    void missingPictureLeavesOverlayAlone();

    void setsWindowIcon();
    void movesOnlyTheTestLabel();
    void turnsOffNewsScrollBars();

private:
    CorvaneFrame *frame() const;
    void stopUpdateRun();

    // Owns every widget that m_ui points to, so the pointers in m_ui are usable only between init
    // and cleanup.
    std::unique_ptr<DemoWindow> m_window;
    Ui_Updater m_ui;
};

void tst_CorvaneFrame::init()
{
    // The order is fixed: setupUi needs the window, and the central widget handed to
    // installAnimatedFrame exists only after setupUi.
    m_window = std::make_unique<DemoWindow>();
    m_ui.setupUi(m_window.get());
    installAnimatedFrame(m_ui.centralWidget);
}

void tst_CorvaneFrame::cleanup()
{
    m_window.reset();
}

CorvaneFrame *tst_CorvaneFrame::frame() const
{
    // The skin has no meta-object of its own, so it is looked up as a QWidget by object name and
    // then cast. The cast is unchecked and relies on that name belonging to a CorvaneFrame. If
    // nothing is found the result is null.
    return static_cast<CorvaneFrame *>(m_ui.centralWidget->findChild<QWidget *>(QStringLiteral("corvaneAnimatedFrame")));
}

// Freezes the simulated update run, so that only the skin changes the window.
void tst_CorvaneFrame::stopUpdateRun()
{
    const auto timers = m_window->findChildren<QTimer *>();
    for (QTimer *timer : timers) {
        // A timer without this property returns an invalid QVariant, which reads as false, so the
        // skin's repaint timer keeps running.
        if (timer->property("vexdocsDemoProgress").toBool())
            timer->stop();
    }
}

void tst_CorvaneFrame::frameAfterStartUp()
{
    QWidget *skin = frame();
    QVERIFY(skin);
    QCOMPARE(skin->parentWidget(), m_ui.centralWidget);
    // Nothing of its own for the meta-object system: it reports itself as a plain widget.
    QCOMPARE(skin->metaObject(), &QWidget::staticMetaObject);
    QCOMPARE(m_ui.centralWidget->size(), QSize(960, 640));
    QCOMPARE(skin->geometry(), QRect(0, 0, 960, 640));
    QVERIFY(skin->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(skin->testAttribute(Qt::WA_NoSystemBackground));

    // Lowest of the central widget's children, beneath the form's 24 widgets.
    const auto children = m_ui.centralWidget->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(children.size(), 25);
    // Qt keeps child widgets in stacking order from bottom to top, so first place means that the
    // controls are drawn over the skin.
    QCOMPARE(children.first(), skin);

    // Its repaint timer: a 40 ms child that nothing mistakes for the update run's.
    const auto timers = skin->findChildren<QTimer *>();
    QCOMPARE(timers.size(), 1);
    QCOMPARE(timers.first()->interval(), 40);
    // The timer already runs while the window is hidden. repaintsOnlyWhileItCanBeSeen checks that
    // such ticks paint nothing.
    QVERIFY(timers.first()->isActive());
    QVERIFY(!timers.first()->isSingleShot());
    QVERIFY(timers.first()->dynamicPropertyNames().isEmpty());

    // A child counts as visible only once its window is shown, so the skin has to appear together
    // with the window, without a show of its own.
    QVERIFY(!skin->isVisible());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QVERIFY(skin->isVisible());
}

void tst_CorvaneFrame::pressOnBareSkinDragsWindow()
{
    m_window->move(40, 30);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The native window exists only after show, so the handle must not be fetched earlier.
    QWindow *window = m_window->windowHandle();

    // A spot of skin with no control on it, delivered as the window system would.
    const QPoint bare(200, 300);
    // childAt passes over widgets that are transparent for mouse events, which is why the central
    // widget is found here although the skin covers this spot.
    QCOMPARE(m_window->childAt(bare), m_ui.centralWidget);
    PressRecorder recorder;
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, bare);
    // Exactly one entry means that the skin got no press and that the press did not travel on from
    // the central widget to its parent.
    QCOMPARE(recorder.pressed, QList<QObject *>{m_ui.centralWidget});

    QTest::mouseMove(window, bare + QPoint(35, 20));
    // The window follows the pointer: it started at (40, 30) and the pointer moved by (35, 20),
    // which gives (75, 50).
    QCOMPARE(m_window->pos(), QPoint(75, 50));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, bare + QPoint(35, 20));
}

void tst_CorvaneFrame::repaintsOnlyWhileItCanBeSeen()
{
    // Changing texts or progress bars would also repaint the skin beneath them and spoil the
    // counts.
    stopUpdateRun();
    CorvaneFrame *skin = frame();
    QTimer *repaintTimer = skin->findChild<QTimer *>();
    // Tick by hand, one tick at a time.
    repaintTimer->stop();
    EventCounter paints(skin, QEvent::Paint);
    const auto tick = [&] {
        paints.count = 0;
        // QTimer::timeout cannot be emitted from outside its class, so it is invoked by name. The
        // direct connection makes the connected slots finish before the posted repaint is
        // delivered.
        QVERIFY(QMetaObject::invokeMethod(repaintTimer, "timeout", Qt::DirectConnection));
        // A repaint asked for by the tick is pending now; deliver it at once.
        QCoreApplication::sendPostedEvents(m_window.get(), QEvent::UpdateRequest);
    };

    tick();
    QCOMPARE(paints.count, 0); // not shown yet

    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Delivers whatever showing the window left pending. Otherwise the next tick would deliver
    // those paints too and count them as its own.
    QCoreApplication::sendPostedEvents();
    tick();
    QCOMPARE(paints.count, 1);

    // Qt still reports a minimised window as visible, so a check of isVisible alone in the skin
    // would not pass this part.
    m_window->showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isMinimized(), Ceiling::Step);
    QCoreApplication::sendPostedEvents();
    tick();
    QCOMPARE(paints.count, 0);

    m_window->showNormal();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isMinimized(), Ceiling::Step);
    QCoreApplication::sendPostedEvents();
    tick();
    QCOMPARE(paints.count, 1);

    m_window->hide();
    tick();
    QCOMPARE(paints.count, 0);
}

void tst_CorvaneFrame::grabsOfTheWindowDiffer()
{
    // With the update run frozen, a difference can come only from the animation and not from a
    // changed label or bar.
    stopUpdateRun();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    const QImage first = m_window->grab().toImage();
    // Embers climb at least 13 pixels a second, so a later picture differs soon.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->grab().toImage() != first, Ceiling::Step);
}

void tst_CorvaneFrame::cachedPaintMatchesDirectPaint_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QColor>("underneath");
    QTest::newRow("start, on nothing") << 0.0 << QColor(Qt::transparent);
    QTest::newRow("later, on nothing") << 7.345 << QColor(Qt::transparent);
    // On partly transparent pixels the result depends on how the layers are blended, so this row
    // shows differences that an empty image could hide.
    QTest::newRow("on a translucent colour") << 2.5 << QColor(40, 90, 160, 120);
    QTest::newRow("on an opaque colour") << 11.0 << QColor(200, 30, 30);
}

void tst_CorvaneFrame::cachedPaintMatchesDirectPaint()
{
    QFETCH(double, seconds);
    QFETCH(QColor, underneath);
    CorvaneFrame *skin = frame();

    QImage direct = transparentImage(skin->size());
    direct.fill(underneath);
    {
        // The inner block ends the painter before the image is compared. The hints are set by hand
        // here, while the painters given to paintSkin below have none, so paintSkin must reach the
        // same smoothing by itself.
        QPainter painter(&direct);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        drawStretchedSkin(painter, QPixmap(SkinPath), skin->size());
        skin->paintOverlay(painter, seconds);
    }

    // The first paint stretches the picture into the cache, the second only copies it.
    for (int paint = 0; paint < 2; ++paint) {
        QImage cached = transparentImage(skin->size());
        cached.fill(underneath);
        QPainter painter(&cached);
        skin->paintSkin(painter, seconds);
        painter.end();
        QCOMPARE(cached, direct);
    }

    // The same holds where the frame lands at a whole-pixel offset.
    QImage shifted = transparentImage(skin->size() + QSize(7, 3));
    shifted.fill(underneath);
    QPainter painter(&shifted);
    painter.translate(7, 3);
    skin->paintSkin(painter, seconds);
    painter.end();
    QCOMPARE(shifted.copy(QRect(QPoint(7, 3), skin->size())), direct);
}

void tst_CorvaneFrame::pictureIsStretchedOverAnyFrame()
{
    // A small two-colour picture: it fills any frame, whatever its own size.
    QTemporaryDir folder;
    // The colours meet at x = 50 of 100, which lands at x = 240 in a frame 480 wide. The probes
    // stay well away from there, because smoothing mixes the colours along the edge.
    QImage picture(100, 50, QImage::Format_ARGB32);
    picture.fill(QColor(20, 160, 40));
    for (int y = 0; y < 50; ++y)
        for (int x = 50; x < 100; ++x)
            picture.setPixelColor(x, y, QColor(30, 40, 200));
    const QString path = folder.filePath(QStringLiteral("two-colours.png"));
    QVERIFY(picture.save(path));

    QWidget parent;
    parent.resize(480, 320);
    auto *skin = new CorvaneFrame(&parent, path, QPointF(1274, 166), QColor(230, 217, 211));
    QCOMPARE(skin->size(), QSize(480, 320));
    QImage painted = transparentImage(skin->size());
    QPainter painter(&painted);
    skin->paintSkin(painter, 0.0);
    painter.end();

    QCOMPARE(painted.pixelColor(2, 2), QColor(20, 160, 40));
    // Tells a full stretch from one that keeps the proportions: scaled to the width alone, the
    // picture would be 50 * 4.8 = 240 pixels high and would not reach y = 300.
    QCOMPARE(painted.pixelColor(100, 300), QColor(20, 160, 40));
    QCOMPARE(painted.pixelColor(477, 2), QColor(30, 40, 200));
    QCOMPARE(painted.pixelColor(400, 300), QColor(30, 40, 200));
}

void tst_CorvaneFrame::missingPictureLeavesOverlayAlone()
{
    QWidget parent;
    parent.resize(960, 640);
    auto *skin = new CorvaneFrame(&parent, QStringLiteral(":/no/such/picture.png"), QPointF(1274, 166),
                                  QColor(230, 217, 211));
    QImage painted = transparentImage(skin->size());
    QPainter painter(&painted);
    skin->paintSkin(painter, 0.0);
    painter.end();

    // See-through everywhere but for the glows and embers.
    QCOMPARE(painted.pixelColor(200, 300).alpha(), 0);
    QVERIFY(painted.pixelColor(786, 110).alpha() > 0);
    QVERIFY(painted.pixelColor(486, 571).alpha() > 0);
}

void tst_CorvaneFrame::setsWindowIcon()
{
    QWidget window;
    // The frame's parent is a nested widget, so the icon must be set on the enclosing window and
    // not merely on the parent.
    auto *inner = new QWidget(&window);
    QVERIFY(window.windowIcon().availableSizes().isEmpty());
    buildFrame(inner);
    QCOMPARE(window.windowIcon().availableSizes(), QList<QSize>{QSize(256, 256)});
}

void tst_CorvaneFrame::movesOnlyTheTestLabel()
{
    QWidget parent;
    parent.resize(960, 640);
    auto *nested = new QWidget(&parent);
    // The offset separates the two coordinate systems: (434, 473) inside this widget is (454, 493)
    // in the outer parent.
    nested->setGeometry(20, 20, 600, 600);

    const auto label = [](QWidget *owner, const QString &text) {
        auto *made = new QLabel(text, owner);
        made->move(5, 6);
        return made;
    };
    QLabel *exact = label(&parent, TestLabelText);
    QLabel *exactNested = label(nested, TestLabelText);
    // Together these require a match of the whole text that respects case, blanks and punctuation.
    const QList<QLabel *> nearMisses{
        label(&parent, TestLabelText.toLower()),
        label(&parent, TestLabelText + QLatin1Char(' ')),
        label(&parent, QStringLiteral(" ") + TestLabelText),
        label(nested, QStringLiteral("UI TEST  - NO SELF UPDATE")),
        label(&parent, QStringLiteral("UI TEST - NO SELF-UPDATE")),
        label(&parent, QString()),
    };

    buildFrame(&parent);
    QLabel *later = label(&parent, TestLabelText);

    QCOMPARE(exact->pos(), QPoint(434, 473));
    // In its own parent's coordinates.
    QCOMPARE(exactNested->pos(), QPoint(434, 473));
    for (QLabel *miss : nearMisses)
        QCOMPARE(miss->pos(), QPoint(5, 6));
    // Labels are looked for only while the frame is being built, so one added afterwards stays
    // where it was put.
    QCOMPARE(later->pos(), QPoint(5, 6));

    // The launcher's own form carries no such label: nothing of it moved.
    QCOMPARE(m_ui.lblUpdateMsg1->pos(), QPoint(430, 353));
    QCOMPARE(m_ui.lblUpdateMsg2->pos(), QPoint(430, 395));
}

void tst_CorvaneFrame::turnsOffNewsScrollBars()
{
    // The launcher's news view.
    QWebFrame *news = m_ui.webView->page()->mainFrame();
    QCOMPARE(news->scrollBarPolicy(Qt::Vertical), Qt::ScrollBarAlwaysOff);
    QCOMPARE(news->scrollBarPolicy(Qt::Horizontal), Qt::ScrollBarAlwaysOff);

    QWidget parent;
    auto *nested = new QWidget(&parent);
    // One view is a direct child and one lies deeper. Their default policy is checked first, so
    // that the change can be put down to the frame.
    const QList<QWebView *> views{new QWebView(&parent), new QWebView(nested)};
    for (QWebView *view : views)
        QCOMPARE(view->page()->mainFrame()->scrollBarPolicy(Qt::Vertical), Qt::ScrollBarAsNeeded);
    buildFrame(&parent);
    auto *later = new QWebView(&parent);

    for (QWebView *view : views) {
        QCOMPARE(view->page()->mainFrame()->scrollBarPolicy(Qt::Vertical), Qt::ScrollBarAlwaysOff);
        QCOMPARE(view->page()->mainFrame()->scrollBarPolicy(Qt::Horizontal), Qt::ScrollBarAlwaysOff);
    }
    QCOMPARE(later->page()->mainFrame()->scrollBarPolicy(Qt::Vertical), Qt::ScrollBarAsNeeded);
}

QTEST_MAIN(tst_CorvaneFrame)
#include "tst_corvaneframe.moc"
