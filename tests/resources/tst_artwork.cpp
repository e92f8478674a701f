/*
 * Checks the pictures compiled in as resources. Each is tested twice, as raw bytes for the bit
 * depth and colour type its header declares, and as a decoded image for its size and alpha
 * channel. The skin is then scanned pixel by pixel, to show that its paint stays out of the
 * margin, goes no higher than alpha 253 and leaves the corners of its bounds bare.
 */
#include <QtTest>

namespace {

// The colour type and bit depth that a PNG file declares in its header.
struct PngHeader
{
    int bitDepth = 0;
    int colourType = 0;
};

// Offsets 24 and 25 follow from the PNG layout: 8 signature bytes, 4 of chunk length, 4 of chunk
// type, then width and height at 4 each. The bytes are read directly because a decoded QImage can
// have another format than the file declares. An unreadable or foreign file gives zeros, which the
// comparison with 8 rejects.
PngHeader pngHeader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(26);
    if (head.size() < 26 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return {};
    return {int(uchar(head.at(24))), int(uchar(head.at(25)))};
}

constexpr int RgbaColourType = 6;

} // namespace

class tst_Artwork : public QObject
{
    Q_OBJECT

private slots:
    void pictures_data();
    void pictures();
    void skinIsShapedWithinItsMargin();
};

void tst_Artwork::pictures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::newRow("skin") << ":/corvane_ilvarth/background-v1.png" << QSize(1536, 1024);
    QTest::newRow("window icon") << ":/theme/icon.png" << QSize(256, 256);
    QTest::newRow("small icon") << ":/data/Res/Icon.png" << QSize(48, 48);
}

void tst_Artwork::pictures()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);

    const PngHeader header = pngHeader(path);
    QCOMPARE(header.bitDepth, 8);
    QCOMPARE(header.colourType, RgbaColourType);
    const QImage image(path);
    QCOMPARE(image.size(), size);
    QVERIFY(image.hasAlphaChannel());
}

void tst_Artwork::skinIsShapedWithinItsMargin()
{
    const QImage skin = QImage(QStringLiteral(":/corvane_ilvarth/background-v1.png")).convertToFormat(QImage::Format_ARGB32);
    const QRect paintable(24, 16, 1488, 992); // columns 24 to 1511, rows 16 to 1007

    // A picture that fails to load or is fully transparent leaves both counts at 0, and the 97
    // percent check then fails, since 0 > 0 is false.
    qint64 painted = 0;
    qint64 at253 = 0;
    QRect bounds;
    for (int y = 0; y < skin.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(skin.constScanLine(y));
        for (int x = 0; x < skin.width(); ++x) {
            const int alpha = qAlpha(line[x]);
            if (alpha == 0)
                continue;
            if (!paintable.contains(x, y))
                QFAIL(qPrintable(QStringLiteral("paint in the margin at %1, %2").arg(x).arg(y)));
            ++painted;
            at253 += alpha == 253;
            // The null rectangle that bounds starts as adds nothing to a union, so the first
            // painted pixel alone sets it.
            bounds |= QRect(x, y, 1, 1);
            QVERIFY2(alpha <= 253, qPrintable(QStringLiteral("alpha %1 at %2, %3").arg(alpha).arg(x).arg(y)));
        }
    }
    // Nearly every painted pixel carries 253; only the antialiased rim fades.
    QVERIFY2(at253 > painted * 97 / 100, qPrintable(QStringLiteral("%1 of %2").arg(at253).arg(painted)));
    // Not a rectangle: the painted part leaves corners of its bounds bare.
    QVERIFY(painted < qint64(bounds.width()) * bounds.height() * 9 / 10);
    for (const QPoint corner : {bounds.topLeft(), bounds.topRight(), bounds.bottomLeft(), bounds.bottomRight()})
        QCOMPARE(skin.pixelColor(corner).alpha(), 0);
    // The shape reaches out to most of the paintable area.
    QVERIFY(bounds.width() > 1400 && bounds.height() > 950);
}

QTEST_GUILESS_MAIN(tst_Artwork)
#include "tst_artwork.moc"
