#include "launcher/corvaneframe.h"

#include "launcher/skinanimation.h"

#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

namespace {

constexpr int RepaintIntervalMs = 40;

// The form once carried a test label; should one ever come back, it goes to
// the place below the status area that was kept for it.
const QLatin1String TestLabelText("UI TEST - NO SELF UPDATE");
constexpr QPoint TestLabelPosition(434, 473);

void setupPainter(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
}

// A copy of the stretched picture gives the very pixels of a direct draw only
// when it lands on whole device pixels unscaled.
bool isWholePixelTranslation(const QTransform &transform)
{
    return transform.type() <= QTransform::TxTranslate && qFuzzyIsNull(transform.dx() - qRound(transform.dx()))
        && qFuzzyIsNull(transform.dy() - qRound(transform.dy()));
}

// Maps the skin's own pixels onto a frame of the given size.
void scaleFromSkin(QPainter &painter, const QSize &frameSize)
{
    painter.scale(frameSize.width() / qreal(SkinSize.width()), frameSize.height() / qreal(SkinSize.height()));
}

} // namespace

CorvaneFrame::CorvaneFrame(QWidget *parent, const QString &backgroundPath, const QPointF &glowCenter,
                           const QColor &emberColor)
    : QWidget(parent)
    , m_background(backgroundPath)
    , m_glowCenter(glowCenter)
    , m_emberColor(emberColor)
{
    setObjectName(QStringLiteral("corvaneAnimatedFrame"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(0, 0, parent->width(), parent->height());

    parent->window()->setWindowIcon(QIcon(QStringLiteral(":/theme/icon.png")));

    const auto labels = parent->findChildren<QLabel *>(QString(), Qt::FindChildrenRecursively);
    for (QLabel *label : labels) {
        if (label->text() == TestLabelText)
            label->move(TestLabelPosition);
    }

    // The skin frames the news panel; scroll bars would cut through the artwork.
    const auto views = parent->findChildren<QWebView *>(QString(), Qt::FindChildrenRecursively);
    for (QWebView *view : views) {
        QWebFrame *frame = view->page()->mainFrame();
        frame->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
        frame->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
    }

    m_clock.start();

    auto *repaintTimer = new QTimer(this);
    connect(repaintTimer, &QTimer::timeout, this, [this] {
        // A hidden or minimised window shows nothing, so it costs no painting.
        if (isVisible() && !window()->isMinimized())
            update();
    });
    repaintTimer->start(RepaintIntervalMs);

    lower();
}

CorvaneFrame::~CorvaneFrame() = default;

void CorvaneFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintSkin(painter, m_clock.elapsed() / 1000.0);
}

void CorvaneFrame::paintSkin(QPainter &painter, double seconds)
{
    setupPainter(painter);
    drawBackground(painter);
    paintOverlay(painter, seconds);
}

void CorvaneFrame::paintOverlay(QPainter &painter, double seconds) const
{
    painter.save();
    setupPainter(painter);
    scaleFromSkin(painter, size());
    painter.setTransform(overlayToSkin(), true);

    const double pulse = skinPulse(seconds);
    const int alpha = glowAlpha(pulse);
    drawMainGlow(painter, pulse, alpha);
    drawEmbers(painter, seconds);
    drawSecondGlow(painter, alpha);
    painter.restore();
}

void CorvaneFrame::drawBackground(QPainter &painter)
{
    if (!isWholePixelTranslation(painter.deviceTransform())) {
        drawStretchedSkin(painter, m_background, size());
        return;
    }

    if (m_stretchedBackground.size() != size()) {
        // Drawn onto transparent pixels with the same transform and filtering,
        // the copy holds exactly what a direct draw would put there.
        m_stretchedBackground = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        m_stretchedBackground.fill(Qt::transparent);
        QPainter cachePainter(&m_stretchedBackground);
        setupPainter(cachePainter);
        drawStretchedSkin(cachePainter, m_background, size());
    }
    painter.drawImage(QPoint(0, 0), m_stretchedBackground);
}

void CorvaneFrame::drawMainGlow(QPainter &painter, double pulse, int alpha) const
{
    QRadialGradient glow(m_glowCenter, mainGlowRadius(pulse));
    glow.setStops(mainGlowStops(alpha));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(glow));
    painter.drawEllipse(mainGlowEllipse(m_glowCenter));
}

void CorvaneFrame::drawEmbers(QPainter &painter, double seconds) const
{
    QColor colour = m_emberColor;
    for (int i = 0, k = 0; k < EmberStepLimit; ++i, k += EmberStep) {
        const Ember ember = emberAt(i, seconds);
        colour.setAlpha(ember.alpha);
        painter.setBrush(QBrush(colour, Qt::SolidPattern));
        painter.drawEllipse(ember.ellipse());
    }
}

void CorvaneFrame::drawSecondGlow(QPainter &painter, int alpha) const
{
    QRadialGradient glow(secondGlowCentre(), secondGlowRadius());
    glow.setStops(secondGlowStops(alpha));
    painter.setBrush(QBrush(glow));
    painter.drawEllipse(secondGlowEllipse());
}

void installAnimatedFrame(QWidget *centralWidget)
{
    // The frame takes its size from the widget when it is built.
    centralWidget->resize(centralWidget->parentWidget()->size());
    new CorvaneFrame(centralWidget, QStringLiteral(":/corvane_ilvarth/background-v1.png"), QPointF(1274, 166),
                     QColor(QStringLiteral("#e6d9d3")));
}

void drawStretchedSkin(QPainter &painter, const QPixmap &skin, const QSize &frameSize)
{
    painter.save();
    scaleFromSkin(painter, frameSize);
    painter.drawPixmap(QRectF(QPointF(0, 0), QSizeF(SkinSize)), skin, QRectF());
    painter.restore();
}
