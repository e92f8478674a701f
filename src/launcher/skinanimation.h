#ifndef SKINANIMATION_H
#define SKINANIMATION_H

#include <QGradientStops>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QTransform>

// The skin picture's own size in pixels. The skin is painted scaled from it to
// whatever size the frame has.
constexpr QSize SkinSize(1536, 1024);

// The animated overlay of the launcher skin as a function of time alone, so
// that any moment of the animation can be computed without a window or a clock.
// Everything is in overlay units: a space of the skin's size laid over the
// painted part of the skin picture.

// How far into its cycle the glows' breathing is, from 0 to 1.
double skinPulse(double seconds);
// The alpha that both glows add to a stop at the given pulse: 0 to 65.
int glowAlpha(double pulse);

// The main glow's gradient radius: 24 to 32.
double mainGlowRadius(double pulse);
QGradientStops mainGlowStops(int alpha);
// The ellipse that the main glow is drawn into around its centre.
QRectF mainGlowEllipse(const QPointF &centre);

// The second, smaller glow is fixed in place.
QPointF secondGlowCentre();
double secondGlowRadius();
QGradientStops secondGlowStops(int alpha);
QRectF secondGlowEllipse();

// One of the rising sparks: where it is, how large, how bright.
struct Ember
{
    QPointF centre;
    double radiusX = 0;
    double radiusY = 0;
    int alpha = 0;

    QRectF ellipse() const;
};

// Embers are numbered from 0; each starts at its own place along the band.
Ember emberAt(int index, double seconds);
// The loop over the embers counts a horizontal step of 43 units per ember and
// stops before 946, which makes 22 embers.
constexpr int EmberStep = 43;
constexpr int EmberStepLimit = 946;

// Skin pixels from overlay units: the overlay covers (24, 16) to (1512, 1008).
QTransform overlayToSkin();

#endif // SKINANIMATION_H
