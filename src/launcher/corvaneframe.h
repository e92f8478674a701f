#ifndef CORVANEFRAME_H
#define CORVANEFRAME_H

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QWidget>

class QPainter;

// The launcher's painted look: the skin picture stretched over the whole form,
// with a breathing glow and rising embers drawn over it. It lies beneath every
// control, lets the mouse through to the form and repaints itself 25 times a
// second while it can be seen.
class CorvaneFrame : public QWidget
{
public:
    // Builds the frame over the whole of its parent and starts the animation.
    // The parent must not be null; its window gets the launcher's icon.
    CorvaneFrame(QWidget *parent, const QString &backgroundPath, const QPointF &glowCenter, const QColor &emberColor);
    ~CorvaneFrame() override;

    // Paints the frame as it looks the given number of seconds into its
    // animation, onto a painter opened on a device the frame's size.
    void paintSkin(QPainter &painter, double seconds);
    // Paints only the glows and embers, onto a painter set up as for paintSkin.
    void paintOverlay(QPainter &painter, double seconds) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawBackground(QPainter &painter);
    void drawMainGlow(QPainter &painter, double pulse, int alpha) const;
    void drawEmbers(QPainter &painter, double seconds) const;
    void drawSecondGlow(QPainter &painter, int alpha) const;

    QPixmap m_background;
    QElapsedTimer m_clock;
    QPointF m_glowCenter;
    QColor m_emberColor;
    // The picture as last stretched to the frame: each paint copies it instead
    // of filtering the whole picture again.
    QImage m_stretchedBackground;
};

// Puts the animated skin under every control of the form's central widget, after
// sizing that widget to its window. The widget must have a parent widget.
void installAnimatedFrame(QWidget *centralWidget);

// Draws the skin picture stretched over a frame of the given size, through the
// painter's current transform, as every paint of the frame shows it.
void drawStretchedSkin(QPainter &painter, const QPixmap &skin, const QSize &frameSize);

#endif // CORVANEFRAME_H
