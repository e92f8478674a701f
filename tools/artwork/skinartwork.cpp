// Paints the launcher's artwork: the 1536 x 1024 skin and the emblem at the two
// icon sizes. Everything is drawn from code with fixed seeds, so running it again
// gives the same pictures.
//
// Usage: corvane-artwork RESOURCES_FOLDER
// writes corvane_ilvarth/background-v1.png, theme/icon.png and data/Res/Icon.png
// below that folder.
//
// The skin is laid out in the pixels of the 960 x 640 window (the program shows
// it scaled by 0.625), so every plate sits exactly under its control.
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Both painters in paintSkin() are scaled by this, so the drawing functions work in window pixels:
// x 480 there lands on column 768 of the picture. PaintableSkin and SkinSize are in skin pixels
// and must not be mixed with the rectangles below.
constexpr double SkinScale = 1.6; // skin pixels per window pixel
const QSize SkinSize(1536, 1024);
// Only this part of the picture may carry paint.
const QRect PaintableSkin(24, 16, 1488, 992);

// Palette: lacquer, stone, ember reds and old gold.
const QColor Ink(12, 6, 6);
const QColor Stone(38, 24, 21);
const QColor StoneLight(74, 50, 40);
const QColor Lacquer(78, 14, 11);
const QColor LacquerDeep(40, 7, 7);
const QColor Blood(122, 22, 14);
const QColor Gold(214, 166, 74);
const QColor GoldLight(246, 219, 146);
const QColor GoldDark(122, 84, 32);
const QColor Panel(20, 11, 10);

// Control rectangles of the form, in window pixels.
const QRectF NewsView(402, 219, 419, 102);
// paintStatusArea() takes its frame from this rectangle but places the two bar grooves and the
// rule between them at fixed heights, so moving the area means changing those numbers as well.
const QRectF StatusArea(430, 353, 381, 72);
const QRectF RadioRow(475, 442, 346, 18);
const QRectF StartButton(406, 500, 162, 47);
const QList<QRectF> ActionButtons{{166, 510, 87, 27}, {280, 510, 87, 27}, {606, 510, 86, 27}, {720, 510, 90, 27}};
const QList<QRectF> WindowButtons{{855, 166, 22, 22}, {892, 166, 22, 22}};
const QPointF LanternCentre(786.4, 110.5); // the main glow
const QPointF GemCentre(486.0, 571.3);     // the second glow
const QRectF SkyPanel(288, 58, 548, 118);  // embers rise here

// Deterministic value noise.
double hashNoise(int x, int y, uint32_t seed)
{
    // Unsigned arithmetic wraps by definition, and a negative coordinate converts to a large
    // unsigned number, so every input gives the same hash on any platform.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // The low 24 bits are divided by their largest value, so the result runs from 0 to 1 with both
    // ends possible.
    return (h & 0xffffff) / double(0xffffff);
}

// Blends the hash values of the four lattice points around (x, y). The result stays within 0 to 1
// because each step is a weighted mean.
double smoothNoise(double x, double y, uint32_t seed)
{
    // Rounding down rather than towards zero keeps the fraction in 0 to 1 for negative input too:
    // -0.25 gives cell -1 and fraction 0.75.
    const int x0 = int(std::floor(x));
    const int y0 = int(std::floor(y));
    const double fx = x - x0;
    const double fy = y - y0;
    // The weight 3t² - 2t³ is flat at both ends, so neighbouring cells meet without a visible
    // crease. A fraction of 0.25 becomes 0.15625.
    const double sx = fx * fx * (3 - 2 * fx);
    const double sy = fy * fy * (3 - 2 * fy);
    const double top = hashNoise(x0, y0, seed) * (1 - sx) + hashNoise(x0 + 1, y0, seed) * sx;
    const double bottom = hashNoise(x0, y0 + 1, seed) * (1 - sx) + hashNoise(x0 + 1, y0 + 1, seed) * sx;
    return top * (1 - sy) + bottom * sy;
}

// Adds five layers of smoothNoise(), each about twice as fine and half as strong as the one
// before. The weights 0.5, 0.25, 0.125, 0.0625 and 0.03125 add up to 0.96875, so the result never
// reaches 1 and its middle lies a little under 0.5.
double fractalNoise(double x, double y, uint32_t seed)
{
    double sum = 0;
    double amplitude = 0.5;
    for (int octave = 0; octave < 5; ++octave) {
        sum += amplitude * smoothNoise(x, y, seed + uint32_t(octave));
        // A factor slightly off 2 keeps the lattice points of the layers from falling on top of
        // each other, which would show as a grid.
        x *= 2.03;
        y *= 2.03;
        amplitude *= 0.5;
    }
    return sum;
}

QPainterPath roundedRect(const QRectF &rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// A rectangle with its corners cut off at 45 degrees.
QPainterPath chamferedRect(const QRectF &r, double cut)
{
    // The cut may be at most half the shorter side; beyond that the edges cross and the outline
    // folds over itself.
    QPainterPath path;
    path.moveTo(r.left() + cut, r.top());
    path.lineTo(r.right() - cut, r.top());
    path.lineTo(r.right(), r.top() + cut);
    path.lineTo(r.right(), r.bottom() - cut);
    path.lineTo(r.right() - cut, r.bottom());
    path.lineTo(r.left() + cut, r.bottom());
    path.lineTo(r.left(), r.bottom() - cut);
    path.lineTo(r.left(), r.top() + cut);
    path.closeSubpath();
    return path;
}

// A plate pointed at both ends, like a sword guard.
QPainterPath guardPlate(const QRectF &r, double point)
{
    // The tips sit at half height on the rectangle's own left and right edges, so the plate never
    // grows beyond it. With a width of 140 and a point of 10 the flat top is 120 long; a point
    // above half the width would make the edges cross.
    QPainterPath path;
    path.moveTo(r.left(), r.center().y());
    path.lineTo(r.left() + point, r.top());
    path.lineTo(r.right() - point, r.top());
    path.lineTo(r.right(), r.center().y());
    path.lineTo(r.right() - point, r.bottom());
    path.lineTo(r.left() + point, r.bottom());
    path.closeSubpath();
    return path;
}

// A lozenge around a centre, reaching the given distances left and right,
// up and down.
QPainterPath diamond(const QPointF &c, double halfWidth, double up, double down)
{
    QPainterPath path;
    path.moveTo(c + QPointF(0, -up));
    path.lineTo(c + QPointF(halfWidth, 0));
    path.lineTo(c + QPointF(0, down));
    path.lineTo(c + QPointF(-halfWidth, 0));
    path.closeSubpath();
    return path;
}

// The stops run from the top to the bottom of the given rectangle in painter coordinates, not
// relative to the shape being filled. Beyond the rectangle the end colours simply continue, so a
// slightly larger shape still gets paint.
QLinearGradient verticalGradient(const QRectF &r, const QGradientStops &stops)
{
    QLinearGradient gradient(r.topLeft(), r.bottomLeft());
    gradient.setStops(stops);
    return gradient;
}

// The quick change between 0.45 and 0.55 gives the hard band that makes the colour look like
// polished metal. The stops serve linear gradients and the radial one of the emblem's ring alike.
QGradientStops goldStops()
{
    return {{0.0, GoldLight}, {0.45, Gold}, {0.55, QColor(176, 124, 46)}, {1.0, GoldDark}};
}

void strokeGold(QPainter &p, const QPainterPath &path, double width)
{
    // The box is widened so that the gradient also spans the part of the stroke lying outside the
    // path.
    const QRectF r = path.boundingRect().adjusted(-width, -width, width, width);
    p.strokePath(path, QPen(QColor(20, 10, 6, 200), width + 2.2));
    p.strokePath(path, QPen(QBrush(verticalGradient(r, goldStops())), width));
}

// A soft shadow under a raised plate.
void dropShadow(QPainter &p, const QPainterPath &path)
{
    // This has to run before the plate is filled, because the shadow also darkens the plate's own
    // area. The shift is undone by restore(), so the caller's coordinates stay as they were.
    p.save();
    p.translate(0, 3);
    // Six faint strokes, 13.2 down to 2.2 wide, lie on top of each other. Close to the edge all
    // six add up, while at 6.6 from it just the widest one remains, and this gives the soft
    // falloff.
    for (int i = 6; i >= 1; --i)
        p.strokePath(path, QPen(QColor(0, 0, 0, 22), i * 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.fillPath(path, QColor(0, 0, 0, 90));
    p.restore();
}

// The pagoda roof over the sky panel, with upturned eaves.
QPainterPath roofPath()
{
    // The roof is mirrored about x 562, the middle of SkyPanel: 250 pairs with 874, 330 with 794
    // and 278 with 846. Move points in pairs, and keep the jewel and the tile lines, which use the
    // same 562, in step.
    QPainterPath roof;
    roof.moveTo(250, 42);
    roof.quadTo(288, 60, 330, 52);
    roof.quadTo(450, 38, 562, 19);
    roof.quadTo(674, 38, 794, 52);
    roof.quadTo(836, 60, 874, 42);
    roof.quadTo(866, 62, 846, 70);
    roof.lineTo(278, 70);
    roof.quadTo(258, 62, 250, 42);
    roof.closeSubpath();
    return roof;
}

// Shared by skinShape() and paintRoof(), so that the outline has room for exactly the ornament
// that is painted; it reaches up to y 12, above the roof's peak at 19.
QPainterPath ridgeJewel()
{
    return diamond(QPointF(562, 22), 10, 10, 10);
}

// The outline of the whole skin: body, sky panel with its roof, the medallion,
// the side guards and the point under the start button.
QPainterPath skinShape()
{
    // This outline becomes both the clip for the painting and the final transparency in
    // paintSkin(), so an ornament reaching beyond it is cut off. A part that sticks out has to be
    // added here as well as painted.
    QPainterPath shape = chamferedRect(QRectF(34, 148, 892, 452), 26);

    // The roof over the sky panel, with room for its gold edge, and the wall
    // under it down to the body.
    QPainterPathStroker rim;
    // The stroke is centred on the roof's edge, so it adds 4 on the outside. The gold edge in
    // paintRoof() is 1.6 wide plus its dark border and needs 1.9 of that.
    rim.setWidth(8);
    rim.setJoinStyle(Qt::RoundJoin);
    shape = shape.united(roofPath()).united(rim.createStroke(roofPath()).simplified());
    // The wall runs down to y 160 while the body starts at 148; the overlap of 12 makes the two
    // merge without a gap.
    shape = shape.united(roundedRect(QRectF(272, 60, 580, 100), 4)).united(ridgeJewel());

    QPainterPath medallion;
    // The circle shares its centre with the emblem in paintSkin(). Its radius of 116 against the
    // emblem's 104 leaves a stone border of 12, and its top at y 122 rises above the body.
    medallion.addEllipse(QPointF(206, 238), 116, 116);
    shape = shape.united(medallion);

    // Side guards.
    for (int side = 0; side < 2; ++side) {
        // The edges are the body's left and right sides, 34 and 926. The guards reach x 18 and
        // 942, which is 28.8 and 1507.2 in skin pixels and so still inside PaintableSkin.
        // paintOrnaments() repeats these numbers for the painted inlay.
        const double edge = side == 0 ? 34 : 926;
        const double out = side == 0 ? -16 : 16;
        QPainterPath guard;
        guard.moveTo(edge, 300);
        guard.lineTo(edge + out, 330);
        guard.lineTo(edge + out, 420);
        guard.lineTo(edge, 450);
        guard.closeSubpath();
        shape = shape.united(guard);
    }

    QPainterPath point;
    // The point starts at y 596, 4 above the bottom of the body, so that the union leaves no seam.
    // Its tip at y 626 is row 1001.6 of the skin, close to the last paintable row, 1007.
    point.moveTo(392, 596);
    point.lineTo(580, 596);
    point.lineTo(520, 616);
    point.lineTo(486, 626);
    point.lineTo(452, 616);
    point.closeSubpath();
    // Merging everything into one outline drops the edges inside it; otherwise the bevel in
    // paintStone() would be drawn across the body where the parts overlap.
    return shape.united(point).simplified();
}

// Lays the ground that the other painters draw on, so it must come first. The bevel is centred on
// the outline and the clip removes its outer half, which leaves 1.5 of the 3 visible.
void paintStone(QPainter &p, const QPainterPath &shape)
{
    const QRectF r = shape.boundingRect();
    QRadialGradient stone(QPointF(480, 330), 560);
    stone.setStops({{0.0, StoneLight}, {0.6, Stone}, {1.0, Ink}});
    p.fillPath(shape, stone);
    // Bevel: light on the upper edge, dark below.
    p.strokePath(shape, QPen(QBrush(verticalGradient(r, {{0, QColor(255, 226, 170, 120)}, {1, QColor(0, 0, 0, 160)}})), 3));
}

void paintLacquerField(QPainter &p)
{
    // The field is set in by 14 from the body's sides and bottom and by 36 from its top, and the
    // stone left free around it carries the lower rivets.
    const QPainterPath field = chamferedRect(QRectF(48, 184, 864, 402), 20);
    QRadialGradient lacquer(QPointF(520, 360), 520);
    lacquer.setStops({{0.0, Lacquer}, {0.7, LacquerDeep}, {1.0, QColor(22, 5, 5)}});
    p.fillPath(field, lacquer);

    // A faint lattice of diamonds carved into the lacquer.
    p.save();
    // Setting a clip replaces the outline clip that paintSkin() has set, and restore() brings that
    // one back. The gold edges are stroked after restore(), as this clip would cut away their
    // outer half.
    p.setClipPath(field);
    p.setPen(QPen(QColor(150, 60, 30, 26), 1.2));
    // The lines lean 420 sideways over a height of 420, so they need to start well left of the
    // field to reach its lower corner. Starting at x -560 and ending at 1652 covers it with room
    // to spare, and the clip trims the rest.
    for (int k = -20; k < 60; ++k) {
        const double x = k * 28.0;
        p.drawLine(QPointF(x, 180), QPointF(x + 420, 600));
        p.drawLine(QPointF(x, 600), QPointF(x + 420, 180));
    }
    p.restore();

    strokeGold(p, field, 2.0);
    strokeGold(p, chamferedRect(QRectF(56, 192, 848, 386), 16), 0.8);
}

void paintCloudScroll(QPainter &p, const QPointF &at, double size, bool mirrored)
{
    // A curling cloud: three spirals joined by a sweeping tail.
    p.save();
    // The cloud is written in units of its own, from about -1.6 to 2.3 across, and is moved,
    // mirrored and enlarged around the given point. Pen widths grow with it: 0.12 at size 14 draws
    // a line of 1.68.
    p.translate(at);
    if (mirrored)
        p.scale(-1, 1);
    p.scale(size, size);
    QPainterPath cloud;
    cloud.moveTo(-1.6, 0.4);
    cloud.cubicTo(-1.0, 0.5, -0.6, 0.2, -0.6, -0.2);
    cloud.cubicTo(-0.6, -0.7, 0.2, -0.8, 0.3, -0.3);
    cloud.cubicTo(0.35, 0.0, 0.05, 0.15, -0.1, -0.05);
    cloud.moveTo(0.3, -0.3);
    cloud.cubicTo(0.5, -0.9, 1.3, -0.7, 1.2, -0.1);
    cloud.cubicTo(1.15, 0.2, 0.85, 0.2, 0.85, -0.05);
    cloud.moveTo(1.2, -0.1);
    cloud.cubicTo(1.5, 0.3, 1.9, 0.4, 2.3, 0.35);
    p.setBrush(Qt::NoBrush);
    // The wide dark line goes first and the narrow gold one over it, as strokeGold() does, but
    // with widths in the cloud's own units.
    p.setPen(QPen(QColor(20, 8, 4, 210), 0.22, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(cloud);
    p.setPen(QPen(QBrush(verticalGradient(QRectF(-1, -1, 2, 2), goldStops())), 0.12, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(cloud);
    p.restore();
}

void paintSky(QPainter &p)
{
    const QPainterPath panel = roundedRect(SkyPanel, 6);
    // The shadow spreads beyond the panel, so it is drawn before the clip is narrowed to the
    // panel.
    dropShadow(p, panel);
    p.save();
    p.setClipPath(panel);
    p.fillPath(panel, verticalGradient(SkyPanel, {{0.0, QColor(16, 10, 22)}, {0.55, QColor(44, 16, 24)}, {1.0, QColor(96, 28, 16)}}));

    // Stars, thinning towards the horizon.
    p.setPen(Qt::NoPen);
    // The index and a column number from 1 to 4 feed the hash, so each star gets its own place,
    // height, brightness and size, the same on each run. The power 1.6 crowds the stars upwards:
    // 0.5 becomes 0.33, or 23 below the top instead of 35.
    for (int i = 0; i < 90; ++i) {
        const QPointF star(SkyPanel.left() + hashNoise(i, 1, 5) * SkyPanel.width(), SkyPanel.top() + std::pow(hashNoise(i, 2, 5), 1.6) * 70);
        p.setBrush(QColor(255, 236, 214, 60 + int(150 * hashNoise(i, 3, 5))));
        const double size = 0.4 + 0.8 * hashNoise(i, 4, 5);
        p.drawEllipse(star, size, size);
    }

    // Moon behind drifting haze.
    const QPointF moon(392, 96);
    QRadialGradient halo(moon, 80);
    halo.setStops({{0.0, QColor(255, 226, 190, 110)}, {0.4, QColor(255, 190, 150, 40)}, {1.0, QColor(255, 200, 160, 0)}});
    // The halo is transparent from 80 outwards, so filling the whole panel changes just the sky
    // near the moon. The opaque disc follows and hides the stars behind it.
    p.fillRect(SkyPanel, halo);
    QRadialGradient disc(moon - QPointF(6, 6), 28);
    disc.setStops({{0.0, QColor(255, 246, 226)}, {1.0, QColor(236, 200, 164)}});
    p.setBrush(disc);
    p.drawEllipse(moon, 21, 21);
    p.setBrush(QColor(200, 150, 120, 60));
    p.drawEllipse(moon + QPointF(6, 4), 5, 4);
    p.drawEllipse(moon + QPointF(-7, -6), 3.5, 2.8);
    p.drawEllipse(moon + QPointF(-2, 9), 2.5, 2);
    // Thin clouds drifting across it.
    for (int i = 0; i < 5; ++i) {
        const QPointF centre(moon.x() - 46 + i * 26, moon.y() - 8 + (i % 3) * 9);
        // The brush is a circle of radius 1; scaling the painter stretches it into a flat ellipse
        // of 34 by 4.5, which a plain radial gradient cannot describe.
        QRadialGradient wisp(QPointF(0, 0), 1);
        wisp.setStops({{0, QColor(58, 22, 34, 170)}, {1, QColor(58, 22, 34, 0)}});
        p.save();
        p.translate(centre);
        p.scale(34, 4.5);
        p.setBrush(wisp);
        p.drawEllipse(QPointF(0, 0), 1, 1);
        p.restore();
    }

    // Mountain ranges, far to near.
    const QList<QColor> ranges{QColor(74, 28, 32), QColor(50, 18, 22), QColor(24, 9, 9)};
    for (int layer = 0; layer < ranges.size(); ++layer) {
        QPainterPath range;
        // Each nearer range stands 9 lower and is painted over the one before, so the order of the
        // colours is the order of depth. Noise lifts the crest by at most 34.9 and the sine peaks
        // by 24, so the far range stays between y 91 and 150.
        const double base = 150 + layer * 9;
        // The path runs 10 beyond the panel at the sides and bottom, which puts those edges of the
        // moonlit outline outside the clip and leaves only the crest visible.
        range.moveTo(SkyPanel.left() - 10, SkyPanel.bottom() + 10);
        for (double x = SkyPanel.left() - 10; x <= SkyPanel.right() + 10; x += 3) {
            const double ridge = fractalNoise(x / 50.0, layer * 7.0, 11 + uint32_t(layer));
            // The cube narrows the humps of the sine into separate peaks. The divisor falls from
            // 64 to 40 towards the front, so nearer ranges have closer peaks.
            const double peaks = std::pow(std::abs(std::sin(x / (64.0 - layer * 12) + layer * 1.7)), 3.0);
            range.lineTo(x, base - 36 * ridge - 24 * peaks);
        }
        range.lineTo(SkyPanel.right() + 10, SkyPanel.bottom() + 10);
        range.closeSubpath();
        p.fillPath(range, ranges.at(layer));
        // Moonlight catches the far ridges.
        if (layer < 2)
            p.strokePath(range, QPen(QColor(255, 170, 140, 40 - layer * 15), 1));
    }

    // A pagoda on the near ridge.
    QPainterPath pagoda;
    // The tiers are stacked upwards from y 168. Tier 0 has height 9, its roof ends 4 higher at
    // 155, and the next tiers start there, at 143 and at 132, until the spire stands on 122.
    const double px = 640;
    double y = 168;
    for (int tier = 0; tier < 4; ++tier) {
        const double w = 26 - tier * 5;
        const double h = 9 - tier;
        pagoda.addRect(QRectF(px - w * 0.45, y - h, w * 0.9, h));
        QPainterPath eave;
        eave.moveTo(px - w - 6, y - h - 1);
        eave.quadTo(px, y - h - 6, px + w + 6, y - h - 1);
        eave.lineTo(px + w * 0.5, y - h - 4);
        eave.lineTo(px - w * 0.5, y - h - 4);
        eave.closeSubpath();
        pagoda.addPath(eave);
        y -= h + 4;
    }
    pagoda.addRect(QRectF(px - 0.8, y - 12, 1.6, 12));
    p.fillPath(pagoda, QColor(16, 6, 6));
    // Lit windows.
    p.setBrush(QColor(255, 170, 80, 200));
    // The windows have fixed heights that fit the first two tiers, whose walls span 159 to 168 and
    // 147 to 155. They do not follow if the tier sizes change.
    p.drawRect(QRectF(px - 2, 162, 4, 3));
    p.drawRect(QRectF(px - 1.5, 149, 3, 2.5));

    // Mist along the valleys.
    for (int band = 0; band < 3; ++band) {
        // Each gradient is 18 high inside a strip of 22, so it has faded to nothing before the
        // strip ends and leaves no hard edge. The strips lie 12 apart and overlap.
        QLinearGradient mist(QPointF(0, 136 + band * 12), QPointF(0, 154 + band * 12));
        mist.setStops({{0, QColor(255, 160, 110, 0)}, {0.5, QColor(255, 150, 100, 30)}, {1, QColor(255, 160, 110, 0)}});
        p.fillRect(QRectF(SkyPanel.left(), 134 + band * 12, SkyPanel.width(), 22), mist);
    }
    p.restore();

    strokeGold(p, panel, 2.2);
}

// Runs after paintSky(), because the roof reaches down to y 70 and the beam to 74 and together
// they cover the panel's upper edge at 58.
void paintRoof(QPainter &p)
{
    const QPainterPath roof = roofPath();
    p.fillPath(roof, verticalGradient(QRectF(250, 16, 620, 56), {{0.0, QColor(110, 28, 18)}, {1.0, QColor(40, 8, 6)}}));
    // Tiles.
    p.save();
    p.setClipPath(roof);
    p.setPen(QPen(QColor(10, 2, 2, 120), 1));
    // The lines fan out from the middle: at x 562 the shift is zero, and at 256 the lower end
    // moves 24.5 to the left, which makes the roof look wider at the eaves.
    for (double x = 256; x < 870; x += 9)
        p.drawLine(QPointF(x, 10), QPointF(x + (x - 562) * 0.08, 72));
    p.restore();
    strokeGold(p, roof, 1.6);
    // Ridge ornament.
    p.setPen(Qt::NoPen);
    p.setBrush(QBrush(verticalGradient(QRectF(548, 10, 28, 24), goldStops())));
    p.drawPath(ridgeJewel());
    // A beam under the roof that the lantern hangs from.
    const QRectF beam(272, 66, 580, 8);
    p.fillRect(beam, verticalGradient(beam, {{0, QColor(60, 30, 20)}, {1, QColor(20, 8, 6)}}));
    strokeGold(p, roundedRect(beam, 2), 1.0);
}

void paintLantern(QPainter &p)
{
    const QPointF c = LanternCentre;
    p.setPen(QPen(GoldDark, 1.4));
    // The cord starts at the beam's lower edge, y 74, and ends 1 inside the upper cap, which is
    // painted later and hides the end. This relies on paintRoof() having run before.
    p.drawLine(QPointF(c.x(), 74), QPointF(c.x(), c.y() - 17));
    // Warm light spilling around it.
    QRadialGradient spill(c, 60);
    spill.setStops({{0.0, QColor(255, 150, 60, 110)}, {0.5, QColor(255, 90, 30, 40)}, {1.0, QColor(255, 60, 20, 0)}});
    p.setPen(Qt::NoPen);
    p.setBrush(spill);
    p.drawEllipse(c, 60, 60);
    // Paper body.
    QRadialGradient paper(c + QPointF(-3, -2), 18);
    paper.setStops({{0.0, QColor(255, 214, 120)}, {0.45, QColor(236, 86, 30)}, {1.0, QColor(120, 18, 10)}});
    p.setBrush(paper);
    p.drawEllipse(c, 12.5, 14.5);
    // Angles are in sixteenths of a degree and run anticlockwise. Negative ribs draw the left half
    // of their ellipse and the others the right half, in boxes 25, 20 and 15 wide, so the ribs
    // seem to wrap around the body.
    p.setPen(QPen(QColor(110, 20, 10, 150), 0.9));
    for (int rib = -2; rib <= 2; ++rib)
        p.drawArc(QRectF(c.x() - 12.5 + std::abs(rib) * 2.5, c.y() - 14.5, 25 - std::abs(rib) * 5, 29), rib < 0 ? 90 * 16 : -90 * 16, 180 * 16);
    // Gold caps and tassel.
    p.setPen(Qt::NoPen);
    p.setBrush(QBrush(verticalGradient(QRectF(c.x() - 8, c.y() - 19, 16, 38), goldStops())));
    p.drawRoundedRect(QRectF(c.x() - 7, c.y() - 18, 14, 4), 1.5, 1.5);
    p.drawRoundedRect(QRectF(c.x() - 7, c.y() + 14, 14, 4), 1.5, 1.5);
    p.setPen(QPen(Blood, 1.6));
    p.drawLine(QPointF(c.x(), c.y() + 18), QPointF(c.x(), c.y() + 30));
    p.drawLine(QPointF(c.x() - 2, c.y() + 24), QPointF(c.x() - 2, c.y() + 31));
    p.drawLine(QPointF(c.x() + 2, c.y() + 24), QPointF(c.x() + 2, c.y() + 31));
}

// The emblem: a sword before a flame inside a ring. Also the program's icon.
void paintEmblem(QPainter &p, const QPointF &c, double radius, bool detailed)
{
    // The shape depends on the centre and radius alone, so the skin and both icons use the same
    // code. The saved state also keeps the sword's pen and brush from reaching the caller.
    p.save();
    p.setPen(Qt::NoPen);
    // Ring.
    QRadialGradient ring(c - QPointF(radius * 0.3, radius * 0.35), radius * 1.4);
    ring.setStops(goldStops());
    p.setBrush(ring);
    p.drawEllipse(c, radius, radius);
    QRadialGradient field(c, radius * 0.86);
    field.setStops({{0.0, QColor(150, 30, 18)}, {0.75, Lacquer}, {1.0, QColor(30, 5, 5)}});
    p.setBrush(field);
    p.drawEllipse(c, radius * 0.84, radius * 0.84);

    if (detailed) {
        // Studs around the ring.
        for (int i = 0; i < 16; ++i) {
            const double a = i * M_PI / 8;
            // 0.92 is the middle of the band between 0.84 and 1. The studs are 3.5 percent of the
            // radius: about 4.2 pixels in the 256 icon, but 0.8 in the 48 one, too small to read,
            // so that icon goes without.
            const QPointF at = c + QPointF(std::cos(a), std::sin(a)) * radius * 0.92;
            p.setBrush(QColor(70, 40, 16));
            p.drawEllipse(at, radius * 0.035, radius * 0.035);
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 220, 150, 120), radius * 0.012));
        p.drawEllipse(c, radius * 0.78, radius * 0.78);
        p.setPen(Qt::NoPen);
    }

    // Flame behind the blade.
    const double u = radius / 100.0;
    QPainterPath flame;
    flame.moveTo(c + QPointF(0, 62 * u));
    flame.cubicTo(c + QPointF(-58 * u, 50 * u), c + QPointF(-50 * u, -10 * u), c + QPointF(-22 * u, -40 * u));
    flame.cubicTo(c + QPointF(-26 * u, -12 * u), c + QPointF(-12 * u, -6 * u), c + QPointF(-8 * u, -20 * u));
    flame.cubicTo(c + QPointF(-10 * u, -48 * u), c + QPointF(4 * u, -64 * u), c + QPointF(0, -76 * u));
    flame.cubicTo(c + QPointF(14 * u, -56 * u), c + QPointF(24 * u, -40 * u), c + QPointF(14 * u, -14 * u));
    flame.cubicTo(c + QPointF(24 * u, -22 * u), c + QPointF(30 * u, -36 * u), c + QPointF(28 * u, -46 * u));
    flame.cubicTo(c + QPointF(56 * u, -14 * u), c + QPointF(58 * u, 48 * u), c + QPointF(0, 62 * u));
    QRadialGradient fire(c + QPointF(0, 30 * u), 90 * u);
    fire.setStops({{0.0, QColor(255, 236, 150)}, {0.35, QColor(255, 150, 40)}, {0.7, QColor(214, 44, 16)}, {1.0, QColor(120, 10, 6)}});
    p.setBrush(fire);
    p.drawPath(flame);

    // Sword, point down.
    QPainterPath blade;
    blade.moveTo(c + QPointF(-6 * u, -38 * u));
    blade.lineTo(c + QPointF(6 * u, -38 * u));
    blade.lineTo(c + QPointF(6 * u, 52 * u));
    blade.lineTo(c + QPointF(0, 66 * u));
    blade.lineTo(c + QPointF(-6 * u, 52 * u));
    blade.closeSubpath();
    QLinearGradient steel(c + QPointF(-6 * u, 0), c + QPointF(6 * u, 0));
    // The two stops at 0.5 and 0.51 lie so close together that the brightness drops at once, which
    // draws the ridge along the middle of the blade.
    steel.setStops({{0.0, QColor(150, 150, 160)}, {0.5, QColor(250, 248, 240)}, {0.51, QColor(170, 170, 180)}, {1.0, QColor(90, 90, 100)}});
    p.setBrush(steel);
    p.setPen(QPen(QColor(20, 8, 6), 1.4 * u));
    p.drawPath(blade);
    // The dark pen set for the blade stays active, so guard, grip and pommel get the same outline.
    // The pommel reaches above the gradient's start and takes its lightest gold there.
    const QBrush goldBrush(verticalGradient(QRectF(c.x(), c.y() - 70 * u, 1, 40 * u), goldStops()));
    p.setBrush(goldBrush);
    p.drawPath(guardPlate(QRectF(c.x() - 34 * u, c.y() - 46 * u, 68 * u, 10 * u), 10 * u));
    p.drawRoundedRect(QRectF(c.x() - 4 * u, c.y() - 68 * u, 8 * u, 22 * u), 2 * u, 2 * u);
    p.drawEllipse(c + QPointF(0, -72 * u), 6 * u, 6 * u);
    p.restore();
}

void paintTitle(QPainter &p, const QString &family)
{
    // Name plate under the medallion.
    const QRectF plate(64, 372, 286, 96);
    dropShadow(p, chamferedRect(plate, 14));
    // An alpha of 230 lets a trace of the lattice from paintLacquerField() show through the plate.
    p.fillPath(chamferedRect(plate, 14), verticalGradient(plate, {{0, QColor(24, 8, 8, 230)}, {1, QColor(50, 12, 10, 230)}}));
    strokeGold(p, chamferedRect(plate, 14), 1.6);
    strokeGold(p, chamferedRect(plate.adjusted(6, 6, -6, -6), 10), 0.6);

    const auto lettering = [&](const QString &text, double size, const QRectF &box, double spacing) {
        QFont font(family);
        font.setPixelSize(int(size));
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
        QPainterPath path;
        const QFontMetricsF metrics(font);
        const double width = metrics.horizontalAdvance(text);
        // The text becomes a path so that it can be outlined and filled with a gradient. It is
        // centred by its measured width, and its baseline is placed so that the descent ends at
        // the bottom of the box.
        path.addText(QPointF(box.center().x() - width / 2, box.bottom() - metrics.descent()), font, text);
        // The outline is stroked first and the fill covers its inner half, so the letters keep
        // their shape and gain a dark edge of 2.
        p.strokePath(path, QPen(QColor(16, 4, 2), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.fillPath(path, verticalGradient(path.boundingRect(), goldStops()));
    };
    lettering(QStringLiteral("CORVANE"), 46, QRectF(64, 374, 286, 50), 2.5);
    lettering(QStringLiteral("ILVARTH"), 22, QRectF(64, 428, 286, 30), 9);
    // Dividers either side of the second line.
    p.setPen(QPen(Gold, 1.2));
    // The two lines mirror each other about x 207, the middle of the plate, and leave 146 between
    // them for the lettering. A longer text or wider spacing needs them moved.
    p.drawLine(QPointF(92, 444), QPointF(134, 444));
    p.drawLine(QPointF(280, 444), QPointF(322, 444));
}

void paintNewsPanel(QPainter &p, const QString &family)
{
    // The extra 24 at the top makes room for the heading: the frame starts at y 195, the heading
    // takes 198 to 215, and the ground of the view starts at 217.
    const QRectF outer = NewsView.adjusted(-10, -24, 10, 10);
    const QPainterPath frame = chamferedRect(outer, 10);
    dropShadow(p, frame);
    p.fillPath(frame, verticalGradient(outer, {{0, QColor(34, 14, 11)}, {1, QColor(18, 8, 7)}}));
    strokeGold(p, frame, 2.0);
    // The page shows through the view: keep its ground dark and even.
    const QRectF inner = NewsView.adjusted(-3, -2, 3, 2);
    p.fillRect(inner, QColor(16, 8, 7));
    p.setPen(QPen(QColor(120, 80, 40, 160), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(inner);

    // Heading above the view.
    const QRectF heading(NewsView.center().x() - 70, outer.top() + 3, 140, 17);
    p.fillPath(guardPlate(heading, 10), verticalGradient(heading, {{0, Blood}, {1, LacquerDeep}}));
    strokeGold(p, guardPlate(heading, 10), 0.8);
    QFont font(family);
    font.setPixelSize(12);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    p.setFont(font);
    p.setPen(GoldLight);
    p.drawText(heading, Qt::AlignCenter, QStringLiteral("TIN TỨC"));
    for (int side = -1; side <= 1; side += 2) {
        p.setPen(QPen(GoldDark, 1));
        // The rules start 10 beyond the tips of the heading plate, which is 140 wide, and run
        // outwards for 110, ending inside the frame.
        const double x = heading.center().x() + side * 80;
        p.drawLine(QPointF(x, heading.center().y()), QPointF(x + side * 110, heading.center().y()));
    }
}

void paintStatusArea(QPainter &p)
{
    const QRectF outer = StatusArea.adjusted(-12, -10, 12, 8);
    const QPainterPath frame = chamferedRect(outer, 8);
    dropShadow(p, frame);
    p.fillPath(frame, verticalGradient(outer, {{0, QColor(14, 7, 7)}, {1, QColor(26, 10, 9)}}));
    strokeGold(p, frame, 1.4);
    // Grooves for the two bars.
    for (const double y : {373.0, 416.0}) {
        // With y at 373 and 416 the grooves cover 370 to 385 and 413 to 428. The second passes the
        // end of StatusArea at 425, which is why the frame is extended by 8 below.
        const QRectF groove(StatusArea.left() - 3, y - 3, StatusArea.width() + 6, 15);
        p.fillPath(roundedRect(groove, 6), QColor(6, 2, 2));
        p.strokePath(roundedRect(groove, 6), QPen(QColor(130, 90, 50, 140), 0.8));
    }
    // A thin rule between the two halves.
    p.setPen(QPen(QColor(150, 100, 50, 90), 0.8));
    p.drawLine(QPointF(StatusArea.left() + 20, 390), QPointF(StatusArea.right() - 20, 390));
}

void paintRadioRow(QPainter &p)
{
    const QRectF band = RadioRow.adjusted(-8, -5, 8, 5);
    dropShadow(p, guardPlate(band, 12));
    p.fillPath(guardPlate(band, 12), verticalGradient(band, {{0, QColor(20, 8, 8)}, {1, QColor(36, 12, 10)}}));
    strokeGold(p, guardPlate(band, 12), 0.9);
    // Separator between the two choices.
    p.setPen(QPen(GoldDark, 1));
    // The separator has a fixed x and does not follow RadioRow, so it must be moved by hand with
    // the choices.
    p.drawLine(QPointF(642, band.top() + 4), QPointF(642, band.bottom() - 4));
}

void paintButtonRow(QPainter &p)
{
    const QRectF bar(150, 496, 676, 56);
    const QPainterPath barPath = chamferedRect(bar, 12);
    dropShadow(p, barPath);
    p.fillPath(barPath, verticalGradient(bar, {{0, QColor(30, 14, 12)}, {1, QColor(12, 5, 5)}}));
    strokeGold(p, barPath, 1.8);

    for (const QRectF &button : ActionButtons) {
        // Each plate is slightly larger than its control, so a painted margin shows around it: the
        // first button, 87 by 27, gets a plate of 95 by 33.
        const QRectF plate = button.adjusted(-4, -3, 4, 3);
        const QPainterPath path = roundedRect(plate, 8);
        p.fillPath(path, verticalGradient(plate, {{0, QColor(150, 34, 20)}, {0.5, QColor(104, 18, 12)}, {1, QColor(56, 8, 6)}}));
        p.strokePath(path, QPen(QColor(255, 210, 150, 70), 1));
        strokeGold(p, roundedRect(plate.adjusted(-1.5, -1.5, 1.5, 1.5), 9), 1.1);
    }

    // The start plate: light gold, so that its dark red lettering stands out.
    const QRectF start = StartButton.adjusted(-6, -4, 6, 4);
    const QPainterPath startPath = guardPlate(start, 18);
    p.fillPath(startPath, verticalGradient(start, {{0.0, QColor(255, 240, 196)}, {0.45, QColor(242, 208, 130)},
                                                   {0.55, QColor(226, 182, 98)}, {1.0, QColor(176, 124, 52)}}));
    p.strokePath(startPath, QPen(QColor(40, 16, 6), 3));
    p.strokePath(guardPlate(start.adjusted(5, 4, -5, -4), 15), QPen(QColor(150, 96, 36, 170), 1));
}

void paintWindowButtons(QPainter &p)
{
    const QRectF strip(840, 158, 84, 38);
    p.fillPath(guardPlate(strip, 10), verticalGradient(strip, {{0, QColor(30, 12, 10)}, {1, QColor(14, 6, 5)}}));
    strokeGold(p, guardPlate(strip, 10), 1.0);
    for (const QRectF &button : WindowButtons) {
        QRadialGradient disc(button.center() - QPointF(3, 4), 16);
        disc.setStops({{0, QColor(150, 32, 20)}, {1, QColor(50, 8, 6)}});
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        // The disc has a radius of 12 around a control of 22 by 22, so it extends 1 beyond the
        // control on each side.
        p.drawEllipse(button.center(), 12, 12);
        strokeGold(p, [&] {
            QPainterPath ring;
            ring.addEllipse(button.center(), 12, 12);
            return ring;
        }(), 1.2);
    }
}

void paintGem(QPainter &p)
{
    const QPointF c = GemCentre;
    // The setting spans y 555.3 to 591.3, between the button bar, which ends at 552, and the tip
    // of the outline below it.
    const QPainterPath setting = diamond(c, 14, 16, 20);
    p.fillPath(setting, verticalGradient(setting.boundingRect(), goldStops()));
    p.strokePath(setting, QPen(QColor(30, 10, 4), 1.4));
    QRadialGradient stone(c + QPointF(-3, -4), 14);
    stone.setStops({{0, QColor(255, 170, 130)}, {0.3, QColor(220, 30, 20)}, {1, QColor(80, 4, 4)}});
    p.setPen(Qt::NoPen);
    p.setBrush(stone);
    p.drawEllipse(c, 8.5, 10);
    p.setBrush(QColor(255, 240, 220, 200));
    p.drawEllipse(c + QPointF(-3, -4), 2, 1.6);
}

// A silk banner hanging beside the news panel.
void paintBanner(QPainter &p)
{
    const QRectF r(850, 224, 40, 248);
    QPainterPath banner;
    banner.moveTo(r.topLeft());
    banner.lineTo(r.topRight());
    banner.lineTo(r.right(), r.bottom() - 18);
    banner.lineTo(r.center().x(), r.bottom());
    banner.lineTo(r.left(), r.bottom() - 18);
    banner.closeSubpath();
    dropShadow(p, banner);
    QLinearGradient silk(r.topLeft(), r.topRight());
    silk.setStops({{0, QColor(70, 10, 8)}, {0.5, QColor(140, 26, 16)}, {1, QColor(62, 9, 7)}});
    p.fillPath(banner, silk);
    strokeGold(p, banner, 1.2);
    const QRectF rod(r.left() - 8, r.top() - 5, r.width() + 16, 6);
    p.fillRect(rod, verticalGradient(rod, goldStops()));
    p.setPen(Qt::NoPen);
    for (const double dx : {-8.0, r.width() + 8})
        p.drawEllipse(QPointF(r.left() + dx, rod.center().y()), 4, 4);

    // Diamonds and knots down its middle.
    const QBrush gold(verticalGradient(r, goldStops()));
    for (int i = 0; i < 5; ++i) {
        // The diamonds sit 42 apart and reach 11 up and down, so the link from 12 to 30 fills the
        // gap to the next one. The last has no neighbour below and gets no link.
        const QPointF c(r.center().x(), r.top() + 30 + i * 42);
        p.fillPath(diamond(c, 9, 11, 11), gold);
        QPainterPath inner;
        inner.addEllipse(c, 3.2, 3.2);
        p.fillPath(inner, QColor(110, 16, 10));
        if (i < 4) {
            p.setPen(QPen(QColor(200, 150, 70, 150), 1));
            p.drawLine(c + QPointF(0, 12), c + QPointF(0, 30));
            p.setPen(Qt::NoPen);
        }
    }
    // Tassel.
    p.setPen(QPen(Gold, 1.2));
    for (int i = -2; i <= 2; ++i)
        p.drawLine(QPointF(r.center().x(), r.bottom()), QPointF(r.center().x() + i * 1.8, r.bottom() + 20));
    p.setPen(Qt::NoPen);
}

void paintOrnaments(QPainter &p)
{
    // Cloud scrolls in the corners of the lacquer field and beside the panels.
    paintCloudScroll(p, QPointF(92, 560), 14, false);
    paintCloudScroll(p, QPointF(868, 560), 14, true);
    paintCloudScroll(p, QPointF(362, 524), 9, true);
    paintCloudScroll(p, QPointF(614, 576), 9, false);
    paintCloudScroll(p, QPointF(358, 576), 9, true);

    // Rivets along the outer rim.
    p.setPen(Qt::NoPen);
    // The lower row has 17 rivets, from x 90 to 858. The upper row keeps its first four, because
    // those from 282 on would land on or beside the sky panel and the window buttons.
    for (double x = 90; x < 880; x += 48) {
        for (const double y : {166.0, 592.0}) {
            if (y < 170 && x > 250 && x < 860)
                continue;
            QRadialGradient rivet(QPointF(x - 1, y - 1), 4);
            rivet.setStops({{0, GoldLight}, {1, GoldDark}});
            p.setBrush(rivet);
            p.drawEllipse(QPointF(x, y), 2.6, 2.6);
        }
    }
    // Side guards.
    for (int side = 0; side < 2; ++side) {
        const double edge = side == 0 ? 34 : 926;
        const double out = side == 0 ? -16 : 16;
        QPainterPath guard;
        guard.moveTo(edge + out * 0.2, 306);
        // The factors 0.2 and 0.9 keep the inlay inside the guard of skinShape(): on the left it
        // spans x 30.8 to 19.6 while the stone ends at 18.
        guard.lineTo(edge + out * 0.9, 334);
        guard.lineTo(edge + out * 0.9, 416);
        guard.lineTo(edge + out * 0.2, 444);
        guard.closeSubpath();
        p.fillPath(guard, verticalGradient(guard.boundingRect(), {{0, Blood}, {1, LacquerDeep}}));
        strokeGold(p, guard, 1.2);
    }
}

// Fine grain and soft blotches over the whole picture, as paint on lacquer has.
void addGrain(QImage &image)
{
    // Pixels are read and written directly as QRgb, so the image must be in a 32-bit format with
    // colours not multiplied by alpha, and no painter may be active on it.
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            if (qAlpha(pixel) == 0)
                continue;
            const double blotch = fractalNoise(x / 90.0, y / 90.0, 3) - 0.5;
            const double grain = hashNoise(x, y, 7) - 0.5;
            // The factor stays between about 0.85 and 1.14, and one factor serves the three
            // channels, so the tone changes but hardly the hue. A blotch of 0.2 and a grain of 0.4
            // give 1.072, which turns 200 into 214. Bright values are capped at 255.
            const double factor = 1.0 + 0.22 * blotch + 0.07 * grain;
            const auto shade = [factor](int value) { return qBound(0, int(std::lround(value * factor)), 255); };
            line[x] = qRgba(shade(qRed(pixel)), shade(qGreen(pixel)), shade(qBlue(pixel)), qAlpha(pixel));
        }
    }
}

QImage paintSkin(const QString &titleFamily)
{
    QImage art(SkinSize, QImage::Format_ARGB32);
    art.fill(Qt::transparent);
    const QPainterPath shape = skinShape();
    {
        // The block ends the painter before addGrain() touches the pixels. The painters are called
        // from back to front: each covers what lies below it, so a changed order changes the
        // picture.
        QPainter p(&art);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(SkinScale, SkinScale);
        p.setClipPath(shape);
        paintStone(p, shape);
        paintLacquerField(p);
        paintSky(p);
        paintRoof(p);
        paintLantern(p);
        paintEmblem(p, QPointF(206, 238), 104, true);
        paintTitle(p, titleFamily);
        paintNewsPanel(p, titleFamily);
        paintStatusArea(p);
        paintRadioRow(p);
        paintButtonRow(p);
        paintWindowButtons(p);
        paintGem(p);
        paintBanner(p);
        paintOrnaments(p);
    }
    // The grain goes on the finished painting, in skin pixels, so its texture runs unbroken across
    // the plates and the lettering.
    addGrain(art);

    // The painted shape carries alpha 253; its antialiased rim fades out to nothing.
    QImage mask(SkinSize, QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(SkinScale, SkinScale);
        p.fillPath(shape, Qt::white);
    }
    QImage skin(SkinSize, QImage::Format_ARGB32);
    skin.fill(Qt::transparent);
    // The bounds of a QRect are inclusive, so this covers rows 16 to 1007 and columns 24 to 1511.
    // Everything outside keeps the transparent fill.
    for (int y = PaintableSkin.top(); y <= PaintableSkin.bottom(); ++y) {
        const auto *paint = reinterpret_cast<const QRgb *>(art.constScanLine(y));
        const auto *cover = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
        auto *out = reinterpret_cast<QRgb *>(skin.scanLine(y));
        for (int x = PaintableSkin.left(); x <= PaintableSkin.right(); ++x) {
            // Transparency comes from the mask alone; the painting supplies just its colours. Full
            // cover gives 253, half cover of 128 gives 127, and the faintest cover of 1 stays 1,
            // so no rim pixel is lost to rounding.
            const int alpha = int(std::lround(qAlpha(cover[x]) * 253 / 255.0));
            // A fully transparent pixel is written as plain zero, so no leftover colour is stored
            // in it.
            out[x] = alpha == 0 ? 0 : qRgba(qRed(paint[x]), qGreen(paint[x]), qBlue(paint[x]), alpha);
        }
    }
    return skin;
}

QImage paintIcon(int size)
{
    QImage icon(size, size, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    // The factor 0.47 leaves a margin of 3 percent on each side, 7.68 pixels at 256 and 1.44 at
    // 48, which keeps the smoothed rim inside the image.
    paintEmblem(p, QPointF(size / 2.0, size / 2.0), size * 0.47, size >= 128);
    return icon;
}

bool save(const QImage &image, const QString &path)
{
    // Creates missing parent folders. The result is not checked here, because a folder that could
    // not be made shows up as a failed save on the next line.
    QDir().mkpath(QFileInfo(path).path());
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // The platform is chosen when the application object is created, so this must come first. It
    // lets the tool run without a display, and a value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // The count is checked after the application object exists, because Qt removes the options it
    // recognises from argc and argv. Wrong usage ends with 2, a failure later on with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RESOURCES_FOLDER\n", argv[0]);
        return 2;
    }
    const QDir resources(QString::fromLocal8Bit(argv[1]));
    // Fonts can be loaded only once the application object exists. The result is negative when the
    // file is missing or unreadable, and the tool then stops before writing a picture with another
    // font.
    const int font = QFontDatabase::addApplicationFont(resources.filePath(QStringLiteral("data/Res/UI_TALVERIN_NET/Philosopher-Bold.otf")));
    if (font < 0) {
        std::fprintf(stderr, "cannot load the title font from %s\n", argv[1]);
        return 1;
    }
    const QString family = QFontDatabase::applicationFontFamilies(font).value(0);

    // The first failure skips the remaining pictures, which are not even painted, while files
    // already written stay in place.
    const bool ok = save(paintSkin(family), resources.filePath(QStringLiteral("corvane_ilvarth/background-v1.png")))
        && save(paintIcon(256), resources.filePath(QStringLiteral("theme/icon.png")))
        && save(paintIcon(48), resources.filePath(QStringLiteral("data/Res/Icon.png")));
    return ok ? 0 : 1;
}
