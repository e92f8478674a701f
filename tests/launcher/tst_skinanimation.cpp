/*
 * Pins the numbers behind the skin animation: the pulse, the two glows and the rising embers. The
 * functions under test get their time, index or pulse as arguments, so no clock or application
 * object is needed. glowAlpha() turns a pulse into one alpha that both glow gradients share, and
 * emberAt() gives an ember's centre, alpha and ellipse for an index and a time. Positions are in
 * overlay units, which overlayToWindow() converts for the last test.
 */
#include "launcher/skinanimation.h"

#include <QtTest>

#include <cmath>

namespace {

// A moment at which ember i sits exactly on its base: sin(i + t) = 0.
double timeOnBase(int i)
{
    // Takes the first multiple of pi not below i, so the time is not negative: for i = 1 it is pi
    // - 1, about 2.14, and for i = 17 it is 6 pi - 17, about 1.85.
    return M_PI * std::ceil(i / M_PI) - i;
}

// Overlay units to pixels of the 960 x 640 window.
QPointF overlayToWindow(const QPointF &point)
{
    // overlayToSkin() comes first and the scale second. 960 / 0.625 and 640 / 0.625 give a skin of
    // 1536 x 1024.
    return QTransform::fromScale(0.625, 0.625).map(overlayToSkin().map(point));
}

} // namespace

class tst_SkinAnimation : public QObject
{
    Q_OBJECT

private slots:
    void pulseOverTime_data();
    void pulseOverTime();
    void glowsFollowPulse_data();
    void glowsFollowPulse();
    void emberAtStart();
    void emberBases_data();
    void emberBases();
    void emberSizesCycle_data();
    void emberSizesCycle();
    void embersStayInTheirBand();
    void emberJumpsBackWhenItsPhaseWraps();
    void glowCentresInWindow();
};

void tst_SkinAnimation::pulseOverTime_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("pulse");
    QTest::newRow("start") << 0.0 << 0.5;
    // The rows fit 0.5 + 0.5 sin(2.1 t): at pi / 4.2 seconds the sine's argument is pi / 2.
    QTest::newRow("crest") << M_PI / 4.2 << 1.0;
    QTest::newRow("trough") << 3 * M_PI / 4.2 << 0.0;
    QTest::newRow("one period later") << 2 * M_PI / 2.1 << 0.5;
}

void tst_SkinAnimation::pulseOverTime()
{
    QFETCH(double, seconds);
    QFETCH(double, pulse);
    QVERIFY(std::abs(skinPulse(seconds) - pulse) < 1e-12);
}

void tst_SkinAnimation::glowsFollowPulse_data()
{
    QTest::addColumn<double>("pulse");
    QTest::addColumn<double>("radius");
    QTest::addColumn<int>("mainAlpha");
    QTest::addColumn<int>("secondAlpha");
    QTest::newRow("pulse 0") << 0.0 << 24.0 << 100 << 65;
    // The main alpha fits 100 + 65 x pulse cut to an integer, so 132.5 gives 132. The second is 35
    // lower, here 97.
    QTest::newRow("pulse 0.5, truncated") << 0.5 << 28.0 << 132 << 97;
    QTest::newRow("pulse 1") << 1.0 << 32.0 << 165 << 130;
    QTest::newRow("just below 1") << 0.9999 << 31.9992 << 164 << 129;
}

void tst_SkinAnimation::glowsFollowPulse()
{
    QFETCH(double, pulse);
    QFETCH(double, radius);
    QFETCH(int, mainAlpha);
    QFETCH(int, secondAlpha);

    QCOMPARE(mainGlowRadius(pulse), radius);
    const int alpha = glowAlpha(pulse);
    const QGradientStops main = mainGlowStops(alpha);
    QCOMPARE(main.size(), 3);
    QCOMPARE(main.at(0), QGradientStop(0.0, QColor(255, 215, 104, 190)));
    QCOMPARE(main.at(1), QGradientStop(0.23, QColor(255, 58, 16, mainAlpha)));
    QCOMPARE(main.at(2), QGradientStop(1.0, QColor(240, 20, 0, 0)));

    const QGradientStops second = secondGlowStops(alpha);
    QCOMPARE(second.size(), 2);
    QCOMPARE(second.at(0), QGradientStop(0.0, QColor(255, 60, 35, secondAlpha)));
    QCOMPARE(second.at(1), QGradientStop(1.0, QColor(255, 10, 5, 0)));
}

void tst_SkinAnimation::emberAtStart()
{
    const Ember ember = emberAt(0, 0.0);
    QCOMPARE(ember.centre, QPointF(510, 275));
    QCOMPARE(ember.alpha, 90);
    // The ellipse lies around the centre: 510 - 2 / 2 = 509 and 275 - 3.6 / 2 = 273.2.
    QCOMPARE(ember.ellipse(), QRectF(509, 273.2, 2, 3.6));
}

void tst_SkinAnimation::emberBases_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("base");
    QTest::newRow("0") << 0 << 510.0;
    QTest::newRow("1") << 1 << 553.0;
    QTest::newRow("17") << 17 << 1241.0;
    QTest::newRow("18, the last before the wrap") << 18 << 1284.0;
    // Bases lie 43 units apart and wrap after 790: 510 + 19 x 43 = 1327, less 790, is 537.
    QTest::newRow("19 wraps") << 19 << 537.0;
    QTest::newRow("20") << 20 << 580.0;
    QTest::newRow("21, the last") << 21 << 623.0;
}

void tst_SkinAnimation::emberBases()
{
    QFETCH(int, index);
    QFETCH(double, base);
    QVERIFY(std::abs(emberAt(index, timeOnBase(index)).centre.x() - base) < 1e-9);
    // The sway reaches 9 units to either side of the base and no further.
    for (double t = 0; t < 7; t += 0.01)
        QVERIFY(std::abs(emberAt(index, t).centre.x() - base) <= 9 + 1e-9);
}

// Widths run 2, 3, 4 by index modulo 3, and each height is twice the width less 0.4.
void tst_SkinAnimation::emberSizesCycle_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QSizeF>("size");
    QTest::newRow("0") << 0 << QSizeF(2, 3.6);
    QTest::newRow("1") << 1 << QSizeF(3, 5.6);
    QTest::newRow("2") << 2 << QSizeF(4, 7.6);
    QTest::newRow("3") << 3 << QSizeF(2, 3.6);
    QTest::newRow("20") << 20 << QSizeF(4, 7.6);
    QTest::newRow("21") << 21 << QSizeF(2, 3.6);
}

void tst_SkinAnimation::emberSizesCycle()
{
    QFETCH(int, index);
    QFETCH(QSizeF, size);
    const Ember ember = emberAt(index, 12.5);
    QCOMPARE(ember.ellipse().size(), size);
    QCOMPARE(ember.ellipse().center(), ember.centre);
}

void tst_SkinAnimation::embersStayInTheirBand()
{
    for (int i = 0; i < 22; ++i) {
        for (double t = 0; t < 60; t += 0.013) {
            const Ember ember = emberAt(i, t);
            // The start of the path at 275 is included and its end at 90 is not, since the phase
            // wraps before it gets there.
            QVERIFY2(ember.centre.y() > 90 && ember.centre.y() <= 275, qPrintable(QString::number(ember.centre.y())));
            QVERIFY(ember.alpha >= 45 && ember.alpha <= 135);
        }
    }
}

void tst_SkinAnimation::emberJumpsBackWhenItsPhaseWraps()
{
    // Ember 0 rises at 0.12 of its path a second: its phase wraps at t = 1 / 0.12.
    const double wrap = 1 / 0.12;
    // A millisecond is 0.00012 of the path, about 0.02 of its 185 units, so the height is about
    // 90.02 before the wrap and 274.98 after it.
    const double before = emberAt(0, wrap - 0.001).centre.y();
    const double after = emberAt(0, wrap + 0.001).centre.y();
    QVERIFY(before > 90 && before < 90.1);
    QVERIFY(after > 274.9 && after <= 275);
}

void tst_SkinAnimation::glowCentresInWindow()
{
    const QPointF main = overlayToWindow(QPointF(1274, 166));
    QVERIFY(std::abs(main.x() - 786.37) < 0.01 && std::abs(main.y() - 110.51) < 0.01);
    const QPointF second = overlayToWindow(secondGlowCentre());
    QVERIFY(std::abs(second.x() - 486.05) < 0.01 && std::abs(second.y() - 571.27) < 0.01);
    QCOMPARE(secondGlowEllipse().center(), secondGlowCentre());
    // At this centre the ellipse reaches 34 units sideways and 24 up and down: 1274 - 34 = 1240
    // and 166 - 24 = 142.
    QCOMPARE(mainGlowEllipse(QPointF(1274, 166)), QRectF(1240, 142, 68, 48));
}

QTEST_APPLESS_MAIN(tst_SkinAnimation)
#include "tst_skinanimation.moc"
