/*
 * Computes the glows, sparks and overlay mapping as pure functions, with no state kept between
 * frames: the same time gives the same picture.
 */
#include "launcher/skinanimation.h"

#include <QColor>

#include <cmath>

// One breath takes 2π / 2.1, about 3 seconds, and starts at the midpoint 0.5.
double skinPulse(double seconds)
{
    return std::sin(2.1 * seconds) * 0.5 + 0.5;
}

// Truncates: a pulse of 0.5 gives 32, and 65 needs a full 1.
int glowAlpha(double pulse)
{
    return int(65 * pulse);
}

double mainGlowRadius(double pulse)
{
    return 24 + 8 * pulse;
}

QGradientStops mainGlowStops(int alpha)
{
    return {{0.0, QColor(255, 215, 104, 190)}, {0.23, QColor(255, 58, 16, 100 + alpha)}, {1.0, QColor(240, 20, 0, 0)}};
}

QRectF mainGlowEllipse(const QPointF &centre)
{
    return QRectF(centre.x() - 34, centre.y() - 24, 68, 48);
}

QPointF secondGlowCentre()
{
    return QPointF(778, 927);
}

double secondGlowRadius()
{
    return 22;
}

QGradientStops secondGlowStops(int alpha)
{
    return {{0.0, QColor(255, 60, 35, 65 + alpha)}, {1.0, QColor(255, 10, 5, 0)}};
}

// Centred on secondGlowCentre: 756 + 22 = 778 and 902 + 25 = 927. Move both together.
QRectF secondGlowEllipse()
{
    return QRectF(756, 902, 44, 50);
}

QRectF Ember::ellipse() const
{
    return QRectF(centre.x() - radiusX, centre.y() - radiusY, 2 * radiusX, 2 * radiusY);
}

Ember emberAt(int index, double seconds)
{
    const double rate = 0.12 + 0.025 * (index % 4);
    const double phase = rate * seconds + 0.137 * index;
    // The ember climbs 185 units and jumps back to the bottom when its phase wraps.
    const double frac = phase - int(std::floor(phase));

    Ember ember;
    // The modulo wraps the start column: ember 19 gives 817 % 790 = 27, so x sways by 9 around
    // 537.
    ember.centre = QPointF(9 * std::sin(index + seconds) + (510 + (EmberStep * index) % 790), 275 - 185 * frac);
    ember.alpha = 45 + int(90 * (std::sin(1.7 * seconds + index) * 0.5 + 0.5));
    ember.radiusX = 1 + 0.5 * (index % 3);
    ember.radiusY = 1.8 + (index % 3);
    return ember;
}

QTransform overlayToSkin()
{
    // Points are scaled first, then shifted: x 1536 becomes 1488 + 24 = 1512.
    return QTransform::fromTranslate(24, 16).scale(0.96875, 0.96875);
}
