/*
 * Checks that the fonts the launcher uses can draw the Vietnamese and symbol texts it shows. The
 * window is built and polished once, before the first test, because the data rows read their fonts
 * from its live widgets. Each row pairs one font with a list of texts, and the test looks at every
 * text in two ways: by asking the primary face about each letter, and by laying the text out and
 * searching the resulting glyphs for missing ones.
 */
#include "app/startup.h"
#include "applicationtestmain.h"
#include "launcher/demowindow.h"
#include "ui_updater.h"

#include <QtTest>

#include <QRawFont>
#include <QTextLayout>
#include <QToolTip>

namespace {

QFont pixelFont(const QString &family, int pixelSize, bool bold = false)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// The glyph indexes that the text's layout in the font uses, fallback fonts
// included, with the family of each glyph run.
QList<QPair<QString, QVector<quint32>>> glyphRuns(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    // createLine() returns an invalid line once the text is used up, which ends the loop. It may
    // only be called between beginLayout() and endLayout(). The width of 10000 is far more than
    // these short texts need, so they are not wrapped.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(10000);
    layout.endLayout();
    QList<QPair<QString, QVector<quint32>>> runs;
    const auto glyphRuns = layout.glyphRuns();
    // A run's raw font is the face that really supplied its glyphs, so a fallback appears here
    // under its own family name and not under the one requested. Glyph indexes only have meaning
    // within that face.
    for (const QGlyphRun &run : glyphRuns)
        runs.append({run.rawFont().familyName(), run.glyphIndexes()});
    return runs;
}

} // namespace

class tst_Fonts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void compiledInTahomaIsBold();
    void everyVisibleTextHasItsLetters_data();
    void everyVisibleTextHasItsLetters();

private:
    std::unique_ptr<DemoWindow> m_window;
    // Filled by buildLauncherWindow(), so its widget pointers must not be read before
    // initTestCase() has run.
    Ui_Updater m_ui;
    ButtonStyleSheets m_sheets;
};

void tst_Fonts::initTestCase()
{
    m_window = std::make_unique<DemoWindow>();
    buildLauncherWindow(*m_window, m_ui, m_sheets);
    // The style sheets give the widgets their fonts when they are polished.
    m_window->ensurePolished();
}

// Runs while the application object still exists, which widgets need when they are destroyed.
void tst_Fonts::cleanupTestCase()
{
    m_window.reset();
}

void tst_Fonts::compiledInTahomaIsBold()
{
    // fromFont() gives the face that the font database picked, not the one asked for. Were Tahoma
    // missing, a substitute's family name would fail the first comparison; the style name then
    // tells a real bold face from another weight.
    const QRawFont raw = QRawFont::fromFont(pixelFont(QStringLiteral("Tahoma"), 11, true));
    QCOMPARE(raw.familyName(), QStringLiteral("Tahoma"));
    QCOMPARE(raw.styleName(), QStringLiteral("Bold"));
}

void tst_Fonts::everyVisibleTextHasItsLetters_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QStringList>("texts");

    // The texts are copies typed in here, while the fonts come from the widgets. A changed style
    // sheet is therefore picked up by itself, but a changed or added text has to be entered here
    // too. The literals are decoded as UTF-8, so the file must stay in that encoding.
    const QStringList statusTexts{
        "Sẵn sàng kiểm tra cập nhật",
        "Đang kết nối máy chủ cập nhật…",
        "Đang kiểm tra phiên bản client",
        "Đang tải: data/world.pak",
        "Đang tải: data/skills.pak",
        "Đang tải: ui/interface.pak",
        "Đang tải: sound/battle.pak",
        "0123456789%  ·  10.4 MB/s  ·  DEMO",
        "Đang kiểm tra dữ liệu…",
        "Xác minh tập tin hoàn tất",
        "Cập nhật hoàn tất · Sẵn sàng vào game",
        "Bản trình diễn · Kéo nền để di chuyển",
        "Chào mừng anh hùng bước vào giang hồ!",
        "DEMO · Không khởi chạy game thật",
        "Đang tải gói cập nhật · 72%",
        "Đang kiểm tra tập tin · 36%",
    };
    QTest::newRow("status lines") << m_ui.lblUpdateMsg1->font() << statusTexts;
    QTest::newRow("start button") << m_ui.btnStartGame->font() << QStringList{"Bắt Đầu"};
    QTest::newRow("action buttons") << m_ui.btnStartStop->font()
                                    << QStringList{"Dừng Lại", "Chạy Lại", "Auto Train", "Auto PK", "Cấu Hình"};
    QTest::newRow("window buttons") << m_ui.btnExit->font() << QStringList{"×", "−"};
    QTest::newRow("radio buttons") << m_ui.rbtnResolution1024->font()
                                   << QStringList{"CỬA SỔ GAME LỚN", "CỬA SỔ GAME NHỎ"};
    QTest::newRow("link buttons") << m_ui.lblCurrentProcess->font() << QStringList{"Hiện tại", "Toàn bộ"};
    QTest::newRow("tool tips") << QToolTip::font()
                               << QStringList{
                                      "Nhấn để trải nghiệm mô phỏng giao diện",
                                      "Trình diễn vào game — nhấn CẬP NHẬT để chạy lại",
                                      "DEMO · Auto luyện công đã sẵn sàng",
                                      "DEMO · Auto PK đã sẵn sàng",
                                      "Tin tức minh họa — không mở trình duyệt bên ngoài",
                                  };
    QTest::newRow("window title and options dialog")
        << QApplication::font()
        << QStringList{
               "Corvane — Ilvarth",
               "DuzaDeruda - Interactive Design Demo",
               "Corvane — Ilvarth · Preview",
               "Tùy chọn · Demo",
               "THIẾT LẬP TRÌNH DIỄN",
               "Âm thanh giao diện",
               "Tự động vào game sau cập nhật",
               "Các tùy chọn chỉ minh họa, không ghi cấu hình game.",
               "Đồng ý",
           };
    const QStringList newsTexts{
        "18/11",
        "Khai mở máy chủ Corvane",
        "Sự kiện giang hồ · Quà tặng tân thủ",
        "Hướng dẫn tải và cài đặt game",
        "08/11 07/11 06/11",
        "Khai mở tính năng Liên Đấu",
        "Lịch Công Thành Chiến tuần này",
        "Quà tặng tân thủ · Giftcode",
        "Hướng dẫn tải và cài đặt",
        "DEMO GIAO DIỆN · Không kết nối máy chủ",
    };
    // These fonts are put together by hand, as no widget is asked for them here; a change to the
    // news page's fonts has to be repeated in these rows.
    QTest::newRow("news page, as restyled") << pixelFont("Georgia", 14) << newsTexts;
    QTest::newRow("first news page") << pixelFont("Tahoma", 12) << newsTexts;
    QTest::newRow("first news page, small") << pixelFont("Tahoma", 10) << newsTexts;
    // The marker is a symbol and not a letter, so this row allows a fallback face and only demands
    // that some face has a glyph for it.
    QTest::newRow("first news page, markers") << pixelFont("Tahoma", 12, true) << QStringList{"◆"};
}

void tst_Fonts::everyVisibleTextHasItsLetters()
{
    QFETCH(QFont, font);
    QFETCH(QStringList, texts);

    // The face that the font asks for, or its substitute, draws every letter
    // itself: no letter of a word comes from another face.
    const QRawFont primary = QRawFont::fromFont(font);
    QVERIFY(primary.isValid());
    for (const QString &text : texts) {
        // Goes by UTF-16 units, which is enough for the Vietnamese letters here, as each
        // precomposed one is a single unit. Digits, spaces, punctuation and symbols skip this
        // check and may come from a fallback face.
        for (const QChar c : text) {
            if (c.isLetter())
                QVERIFY2(primary.supportsCharacter(c),
                         qPrintable(QStringLiteral("%1 lacks %2 of \"%3\"").arg(primary.familyName(), c, text)));
        }
        // And no character at all is left to the empty box of glyph 0.
        const auto runs = glyphRuns(text, font);
        // Without this, a text whose layout gave no glyphs would pass, because the loop below
        // would have nothing to look at.
        QVERIFY(!runs.isEmpty());
        for (const auto &run : runs)
            QVERIFY2(!run.second.contains(0),
                     qPrintable(QStringLiteral("glyph 0 in %1 for \"%2\"").arg(run.first, text)));
    }
}

CORVANE_APPLICATION_TEST_MAIN(tst_Fonts)
#include "tst_fonts.moc"
