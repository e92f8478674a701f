/*
 * Checks the two news pages, the user style sheet laid over them and the view set-up that applies
 * it, against expected values written out here. load() puts HTML into a QWebView and waits, and
 * computed() then asks the page's script engine for a resolved style value, so a page has to be
 * loaded before it is measured. Each _data function feeds rows to the test of the same name. Sheet
 * is the reference for both the raw bytes and the decoded data URL.
 */
#include "ceilings.h"
#include "launcher/newspanel.h"

#include <QtTest>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

namespace {

// Has to match the launcher's sheet byte for byte. A colour changed there must change here and in
// the rgb() values below, and a changed length also affects the size checks.
const QByteArray Sheet = "html,body{background:transparent!important;color:#fff0d5!important;font:14px Georgia!important;} "
                         "a{background:transparent!important;color:#fff0d5!important;border-color:#706055!important;} "
                         "a:hover{background:rgba(166,105,62,.18)!important;} small,.date{color:#fff0d5!important;} "
                         "li{border-color:#706055!important;}";

// Returns the result carried by the last loadFinished, or false when none arrives within
// Ceiling::Step.
bool load(QWebView &view, const QString &html)
{
    // The spy has to exist before setHtml(), which may finish loading before it returns. wait()
    // alone would then miss the signal, hence the isEmpty() test ahead of it.
    QSignalSpy finished(&view, &QWebView::loadFinished);
    view.setHtml(html, QUrl());
    return (!finished.isEmpty() || finished.wait(Ceiling::Step)) && finished.last().at(0).toBool();
}

// Both arguments land inside single-quoted script strings, so neither may contain a single quote.
// querySelector() takes the first match only.
QString computed(QWebView &view, const QString &selector, const QString &property)
{
    const QString script =
        QStringLiteral("getComputedStyle(document.querySelector('%1')).getPropertyValue('%2')").arg(selector, property);
    return view.page()->mainFrame()->evaluateJavaScript(script).toString();
}

} // namespace

class tst_NewsPanel : public QObject
{
    Q_OBJECT

private slots:
    void pages_data();
    void pages();
    void styleSheetBytes();
    void styleSheetUrl();
    void sheetActsOnTheShownPage_data();
    void sheetActsOnTheShownPage();
    void viewBecomesSeeThrough();
};

void tst_NewsPanel::pages_data()
{
    QTest::addColumn<QString>("html");
    // Counted as QString::size() does, in UTF-16 units and not in UTF-8 bytes.
    QTest::addColumn<int>("length");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("plainText");

    QTest::newRow("first page") << newsPage1() << 776
                                << QStringList{"demo:news1", "demo:news2", "demo:news3", "demo:news4"}
                                << QStringLiteral("08/11◆Khai mở tính năng Liên Đấu\n08/11◆Lịch Công Thành Chiến tuần này\n"
                                                  "07/11◆Quà tặng tân thủ · Giftcode\n06/11◆Hướng dẫn tải và cài đặt\n"
                                                  "DEMO GIAO DIỆN · Không kết nối máy chủ");
    QTest::newRow("shown page") << newsPage2() << 514 << QStringList{"demo:1", "demo:2", "demo:3"}
                                << QStringLiteral("18/11Khai mở máy chủ Corvane\n18/11Sự kiện giang hồ · Quà tặng tân thủ\n"
                                                  "18/11Hướng dẫn tải và cài đặt game");
}

void tst_NewsPanel::pages()
{
    QFETCH(QString, html);
    QFETCH(int, length);
    QFETCH(QStringList, links);
    QFETCH(QString, plainText);

    // One line, whole, every Vietnamese letter one precomposed code point.
    QCOMPARE(html.size(), length);
    QVERIFY(html.startsWith(QLatin1String("<html><head><meta charset='utf-8'><style>")));
    QVERIFY(html.endsWith(QLatin1String("</body></html>")));
    QVERIFY(!html.contains(QLatin1Char('\n')));
    QVERIFY(!html.contains(QChar(0)));
    QCOMPARE(html.normalized(QString::NormalizationForm_C), html);

    QWebView view;
    QVERIFY(load(view, html));
    QWebFrame *frame = view.page()->mainFrame();
    QStringList hrefs;
    // getAttribute() returns the href as written in the page, while a.href would give the resolved
    // URL.
    const QVariantList found = frame->evaluateJavaScript(
        QStringLiteral("Array.prototype.map.call(document.links, function(a) { return a.getAttribute('href'); })")).toList();
    for (const QVariant &href : found)
        hrefs << href.toString();
    QCOMPARE(hrefs, links);
    QCOMPARE(frame->toPlainText().trimmed(), plainText);
}

void tst_NewsPanel::styleSheetBytes()
{
    const QByteArray sheet = newsUserStyleSheet();
    QCOMPARE(sheet.size(), 314);
    QCOMPARE(sheet, Sheet);
    QVERIFY(!sheet.contains(" !important"));
    QCOMPARE(sheet.count(' '), 4 + 1); // one blank after each rule but the last, one in the font
}

void tst_NewsPanel::styleSheetUrl()
{
    const QUrl url = newsUserStyleSheetUrl();
    QVERIFY(url.isValid());
    QCOMPARE(url.scheme(), QStringLiteral("data"));
    const QByteArray encoded = url.toEncoded();
    const QByteArray prefix = "data:text/css;charset=utf-8;base64,";
    QVERIFY2(encoded.startsWith(prefix), encoded.constData());
    const QByteArray base64 = encoded.mid(prefix.size());
    // 314 bytes make 104 groups of three and a rest of two, so 105 groups of four characters, 420
    // in all, the last one ending in exactly one '='.
    QCOMPARE(base64.size(), 420);
    QVERIFY(base64.endsWith('=') && !base64.endsWith("=="));
    QVERIFY(!base64.contains('\n'));
    // With this option a stray character makes the result empty instead of being skipped, so
    // damaged base64 cannot pass.
    QCOMPARE(QByteArray::fromBase64(base64, QByteArray::AbortOnBase64DecodingErrors), Sheet);
}

void tst_NewsPanel::sheetActsOnTheShownPage_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("styled");
    // Where styled and pageOwn are equal, the sheet must leave the page's look as it was; where
    // they differ, the row shows the override at work.
    QTest::addColumn<QString>("pageOwn");

    // Computed colours come back in decimal: #fff0d5 in the sheet is 255, 240, 213, and #706055 in
    // the link line row is 112, 96, 85.
    const QString cream = QStringLiteral("rgb(255, 240, 213)");
    const QString transparent = QStringLiteral("rgba(0, 0, 0, 0)");
    QTest::newRow("body colour") << "body" << "color" << cream << "rgb(255, 237, 206)";
    QTest::newRow("body font size") << "body" << "font-size" << "14px" << "14px";
    QTest::newRow("body font family") << "body" << "font-family" << "Georgia" << "Georgia";
    QTest::newRow("body background") << "body" << "background-color" << transparent << transparent;
    QTest::newRow("html background") << "html" << "background-color" << transparent << transparent;
    QTest::newRow("link colour") << "a" << "color" << cream << "rgb(255, 237, 206)";
    QTest::newRow("link font") << "a" << "font-size" << "14px" << "14px";
    QTest::newRow("link line") << "a" << "border-bottom-color" << "rgb(112, 96, 85)" << "rgb(119, 53, 33)";
    QTest::newRow("link line width") << "a" << "border-bottom-width" << "1px" << "1px";
    QTest::newRow("link background") << "a" << "background-color" << transparent << transparent;
    QTest::newRow("date colour") << "small" << "color" << cream << "rgb(221, 186, 145)";
}

void tst_NewsPanel::sheetActsOnTheShownPage()
{
    QFETCH(QString, selector);
    QFETCH(QString, property);
    QFETCH(QString, styled);
    QFETCH(QString, pageOwn);

    // The same page without the sheet shows what the sheet overrides.
    QWebView plain;
    QVERIFY(load(plain, newsPage2()));
    QCOMPARE(computed(plain, selector, property), pageOwn);

    QWebView view;
    applyNewsStyle(&view);
    QVERIFY(load(view, newsPage2()));
    QCOMPARE(computed(view, selector, property), styled);
}

void tst_NewsPanel::viewBecomesSeeThrough()
{
    QWebView view;
    // Set first so that the check below proves that applyNewsStyle() clears it. The attribute
    // promises Qt that the widget paints all its pixels, which a see-through view does not.
    view.setAttribute(Qt::WA_OpaquePaintEvent, true);
    applyNewsStyle(&view);

    QVERIFY(!view.testAttribute(Qt::WA_OpaquePaintEvent));
    const QPalette palette = view.page()->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QBrush base = palette.brush(group, QPalette::Base);
        // A solid brush with zero alpha is expected, which is not the same as Qt::NoBrush.
        QCOMPARE(base.style(), Qt::SolidPattern);
        QCOMPARE(base.color(), QColor(Qt::transparent));
    }
    QCOMPARE(view.settings()->userStyleSheetUrl(), newsUserStyleSheetUrl());
    // Only this view's page is restyled.
    QVERIFY(QWebSettings::globalSettings()->userStyleSheetUrl().isEmpty());
    QWebView other;
    QVERIFY(other.settings()->userStyleSheetUrl().isEmpty());
}

QTEST_MAIN(tst_NewsPanel)
#include "tst_newspanel.moc"
