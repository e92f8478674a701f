/*
 * Tests looksLikeMojibake(), which judges a string by its characters and their neighbours, and
 * checkTextRendering(), which adds messages to an array and font families to a set that the caller
 * owns. Tables walk along the edges of the suspicious patterns, then real Vietnamese phrases are
 * misread on purpose to show that the patterns catch them. The later tests pass whole texts with a
 * font and an object name and compare the messages in order. The glyph tests rely on a font
 * without fallback, since a substitute font would hide a gap.
 */
#include "review/textchecks.h"

#include "testfiles.h"

#include <QtTest>
#include <QRawFont>
#include <QTextCodec>

namespace {

// Builds a string from UTF-16 code units, which keeps control characters and look-alike letters
// readable in the tables as numbers.
QString units(std::initializer_list<char16_t> codes)
{
    QString text;
    for (char16_t code : codes)
        text.append(QChar(code));
    return text;
}

// The text's UTF-8 bytes read back as Windows-1252, as a program with the wrong
// code page would show it.
QString misreadAsWindows1252(const QString &text)
{
    // The letter ậ, for example, has the bytes E1 BA AD and comes back as á, º and a soft hyphen.
    // The codec can be absent from a Qt build; the empty result then lets the caller fail with a
    // clear message.
    QTextCodec *codec = QTextCodec::codecForName("Windows-1252");
    return codec ? codec->toUnicode(text.toUtf8()) : QString();
}

QFont fontWithoutFallback()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // Without this flag Qt may draw a character the font lacks from another font, and then no
    // glyph would be missing and further families could be reported.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

// A private-use code point that the font has no glyph for.
char16_t missingCodePoint(const QFont &font)
{
    // Asks the one physical font behind the QFont, not its fallbacks. The first 256 private-use
    // code points are tried; 0 means that the font covers them all, and the caller must test for
    // it.
    const QRawFont raw = QRawFont::fromFont(font);
    for (char16_t code = 0xE000; code < 0xE100; ++code) {
        if (!raw.supportsCharacter(QChar(code)))
            return code;
    }
    return 0;
}

} // namespace

class tst_TextChecks : public QObject
{
    Q_OBJECT

private slots:
    void mojibake_data();
    void mojibake();
    void misreadVietnamese_data();
    void misreadVietnamese();

    void blankTextIsNotExamined_data();
    void blankTextIsNotExamined();
    void encodingMessages_data();
    void encodingMessages();
    void collectsRenderingFamilies();
    void missingGlyphOncePerRun();
};

// Letters such as á, â and Ã are legitimate on their own, so they count only together with what
// follows. The rows therefore pair a hit with near misses just outside a range, and put the letter
// last in the text, where there is no next character to look at.
void tst_TextChecks::mojibake_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("mojibake");

    QTest::newRow("empty") << QString() << false;
    QTest::newRow("plain ASCII") << QStringLiteral("Auto Train") << false;
    QTest::newRow("Vietnamese status") << QStringLiteral("Đang tải gói cập nhật · 72%") << false;
    QTest::newRow("Vietnamese capitals") << QStringLiteral("CỬA SỔ GAME LỚN") << false;
    QTest::newRow("signs") << QStringLiteral("× − — … ·") << false;

    QTest::newRow("replacement character") << units({'a', 0xFFFD}) << true;
    // The C1 controls run from 0x80 to 0x9F, both ends included; the neighbours 0x7F and 0xA0 must
    // pass.
    QTest::newRow("C1 first") << units({0x0080}) << true;
    QTest::newRow("C1 last") << units({0x009F}) << true;
    QTest::newRow("below C1") << units({0x007F}) << false;
    QTest::newRow("no-break space") << units({0x00A0}) << false;
    // Ä and Æ are suspicious without any follower: they are the bytes C4 and C6, which begin đ (C4
    // 91) and ư (C6 B0) in UTF-8. Å lies between them and passes, so this is two single values and
    // not a range.
    QTest::newRow("A diaeresis") << units({0x00C4}) << true;
    QTest::newRow("AE ligature") << units({0x00C6}) << true;
    QTest::newRow("A ring between them") << units({0x00C5}) << false;

    // E1 BA and E1 BB begin the UTF-8 form of the Vietnamese letters from U+1E80 to U+1EFF.
    // Misread, they show as á followed by º or », while á before anything else is an ordinary
    // letter.
    QTest::newRow("a acute, ordinal") << units({0x00E1, 0x00BA}) << true;
    QTest::newRow("a acute, guillemet") << units({0x00E1, 0x00BB}) << true;
    QTest::newRow("a acute, other") << units({0x00E1, 0x00BC}) << false;
    QTest::newRow("a acute at the end") << units({'x', 0x00E1}) << false;

    // C2 leads the UTF-8 form of U+00A0 to U+00BF, whose second byte has the same value. The
    // middle dot, C2 B7, thus turns into Â and a dot, and the follower is accepted from A0 to BF.
    QTest::newRow("A circumflex, lowest") << units({0x00C2, 0x00A0}) << true;
    QTest::newRow("A circumflex, highest") << units({0x00C2, 0x00BF}) << true;
    QTest::newRow("A circumflex, above") << units({0x00C2, 0x00C0}) << false;
    QTest::newRow("A circumflex at the end") << units({0x00C2}) << false;

    // Windows-1252 shows the byte 0x80 as the euro sign, so punctuation that starts with E2 80,
    // such as the em dash (E2 80 94), begins with this pair when misread.
    QTest::newRow("a circumflex, euro") << units({0x00E2, 0x20AC}) << true;
    QTest::newRow("a circumflex, other") << units({0x00E2, 0x20AB}) << false;
    QTest::newRow("a circumflex at the end") << units({0x00E2}) << false;

    // The misread é (C3 A9) is the plain case. The next rows mark where followers stop and start
    // to count: BF does, C0 and DF do not, E0 and FF do again.
    QTest::newRow("A tilde, continuation byte") << units({0x00C3, 0x00A9}) << true;
    QTest::newRow("A tilde, highest continuation") << units({0x00C3, 0x00BF}) << true;
    QTest::newRow("A tilde, A grave") << units({0x00C3, 0x00C0}) << false;
    QTest::newRow("A tilde, sharp s") << units({0x00C3, 0x00DF}) << false;
    QTest::newRow("A tilde, a grave") << units({0x00C3, 0x00E0}) << true;
    QTest::newRow("A tilde, y diaeresis") << units({0x00C3, 0x00FF}) << true;
    // Windows-1252 places some of the bytes 0x80 to 0x9F far up in Unicode: Œ is 0x8C, ƒ is 0x83,
    // the left quote is 0x91 and › is 0x9B. Both ends of the two ranges, U+0152 to U+0192 and
    // U+2018 to U+203A, are tested with the neighbour outside.
    QTest::newRow("A tilde, below OE") << units({0x00C3, 0x0151}) << false;
    QTest::newRow("A tilde, OE") << units({0x00C3, 0x0152}) << true;
    QTest::newRow("A tilde, f hook") << units({0x00C3, 0x0192}) << true;
    QTest::newRow("A tilde, above f hook") << units({0x00C3, 0x0193}) << false;
    QTest::newRow("A tilde, below quotes") << units({0x00C3, 0x2017}) << false;
    QTest::newRow("A tilde, left quote") << units({0x00C3, 0x2018}) << true;
    QTest::newRow("A tilde, single guillemet") << units({0x00C3, 0x203A}) << true;
    QTest::newRow("A tilde, above quotes") << units({0x00C3, 0x203B}) << false;
    QTest::newRow("A tilde at the end") << units({'x', 0x00C3}) << false;

    // EF BB BF misread. All three characters are needed in this order, and the x in front shows
    // that the mark is found past the start of a text too.
    QTest::newRow("byte-order mark") << units({'x', 0x00EF, 0x00BB, 0x00BF}) << true;
    QTest::newRow("byte-order mark cut short") << units({'x', 0x00EF, 0x00BB}) << false;
    QTest::newRow("byte-order mark, wrong last") << units({0x00EF, 0x00BB, 0x00BE}) << false;
    QTest::newRow("byte-order mark, wrong middle") << units({0x00EF, 0x00BC, 0x00BF}) << false;
}

void tst_TextChecks::mojibake()
{
    QFETCH(QString, text);
    QFETCH(bool, mojibake);
    QCOMPARE(looksLikeMojibake(text), mojibake);
}

void tst_TextChecks::misreadVietnamese_data()
{
    QTest::addColumn<QString>("text");

    for (const QString &text : {QStringLiteral("cập nhật"), QStringLiteral("Bắt Đầu"), QStringLiteral("Dừng Lại"),
                                QStringLiteral("Cấu Hình"), QStringLiteral("Đang tải gói cập nhật · 72%"),
                                QStringLiteral("Khai mở máy chủ Corvane")})
        QTest::newRow(qPrintable(text)) << text;
}

void tst_TextChecks::misreadVietnamese()
{
    QFETCH(QString, text);
    // The correct phrase has to pass before its misread form is tried; otherwise a check that
    // flags any Vietnamese text would succeed here.
    QVERIFY(!looksLikeMojibake(text));
    const QString misread = misreadAsWindows1252(text);
    QVERIFY2(!misread.isEmpty(), "no Windows-1252 codec");
    QVERIFY(misread != text);
    QVERIFY(looksLikeMojibake(misread));
}

void tst_TextChecks::blankTextIsNotExamined_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("null") << QString();
    QTest::newRow("empty") << QStringLiteral("");
    QTest::newRow("blanks") << QStringLiteral("   ");
    QTest::newRow("line breaks and tabs") << QStringLiteral("\n\t \r\n");
}

void tst_TextChecks::blankTextIsNotExamined()
{
    QFETCH(QString, text);
    QJsonArray messages;
    QSet<QString> families;
    checkTextRendering(text, QFont(), QStringLiteral("label"), messages, families);
    // Both outputs stay empty: a text of nothing but white space is left before its font is looked
    // at, so it adds no family either.
    QVERIFY(messages.isEmpty());
    QVERIFY(families.isEmpty());
}

void tst_TextChecks::encodingMessages_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("clean") << QStringLiteral("Bắt Đầu") << QStringLiteral("btnStartGame") << QStringList();
    // One damaged character gives two messages, since U+FFFD also counts as mojibake. The order is
    // fixed: the replacement message comes first.
    QTest::newRow("replacement character")
        << QStringLiteral("Đang t\uFFFDi") << QStringLiteral("lblUpdateMsg1")
        << QStringList{"lblUpdateMsg1: replacement character", "lblUpdateMsg1: mojibake encoding (Đang t\uFFFDi)"};
    const QString misread = misreadAsWindows1252(QStringLiteral("cập nhật"));
    QTest::newRow("short mojibake carried whole")
        << misread << QStringLiteral("lblUpdateMsg2")
        << QStringList{"lblUpdateMsg2: mojibake encoding (" + misread + ")"};
    // Two characters plus 98 make 100; the message keeps the first 60, which are the pair and 58
    // of the x. The suspicious pair stands at the front and so survives the cut.
    const QString longText = QStringLiteral("Ã©") + QString(98, QLatin1Char('x'));
    QTest::newRow("long mojibake cut to 60 units")
        << longText << QStringLiteral("webView")
        << QStringList{"webView: mojibake encoding (" + longText.left(60) + ")"};
    QTest::newRow("empty object name") << QStringLiteral("\uFFFD") << QString()
                                       << QStringList{": replacement character", ": mojibake encoding (\uFFFD)"};
    // Surrounding blanks matter only for deciding whether a text is empty; the message quotes the
    // text untrimmed.
    QTest::newRow("blanks kept in the message")
        << QStringLiteral("  Ã©  ") << QStringLiteral("x") << QStringList{"x: mojibake encoding (  Ã©  )"};
}

void tst_TextChecks::encodingMessages()
{
    QFETCH(QString, text);
    QFETCH(QString, objectName);
    QFETCH(QStringList, messages);

    QJsonArray found;
    QSet<QString> families;
    checkTextRendering(text, QFont(QStringLiteral("DejaVu Sans")), objectName, found, families);
    // Glyph messages, if the fonts lack any of these characters, come last.
    QCOMPARE(jsonStrings(found).mid(0, messages.size()), messages);
    for (const QString &extra : jsonStrings(found).mid(messages.size()))
        QCOMPARE(extra, objectName + QStringLiteral(": missing glyph"));
    // A text that drew encoding messages is still examined for its fonts.
    QVERIFY(!families.isEmpty());
}

// The expected family comes from QFontInfo, which names the font that the system really matched;
// that need not be the family asked for.
void tst_TextChecks::collectsRenderingFamilies()
{
    const QFont font = fontWithoutFallback();
    QJsonArray messages;
    QSet<QString> families{QStringLiteral("Earlier Family")};
    checkTextRendering(QStringLiteral(" Bắt Đầu "), font, QStringLiteral("a"), messages, families);
    checkTextRendering(QStringLiteral("Dừng Lại"), font, QStringLiteral("b"), messages, families);
    QVERIFY(messages.isEmpty());
    // Added once however many texts use it; what was there stays.
    QCOMPARE(families, (QSet<QString>{QStringLiteral("Earlier Family"), QFontInfo(font).family()}));
}

void tst_TextChecks::missingGlyphOncePerRun()
{
    const QFont font = fontWithoutFallback();
    const char16_t missing = missingCodePoint(font);
    // missingCodePoint() returned 0, so there is no gap to test with on this system.
    if (!missing)
        QSKIP("the font has a glyph for every private-use code point tried");
    const QChar gap(missing);

    QJsonArray messages;
    QSet<QString> families;
    // Several missing glyphs in one run: one message.
    checkTextRendering(QStringLiteral(" ") + gap + gap + QStringLiteral("ab") + gap, font, QStringLiteral("one"),
                       messages, families);
    // A right-to-left override splits the text into two runs that both lack a glyph.
    checkTextRendering(gap + QStringLiteral(" a \u202E") + gap + QStringLiteral(" b\u202C"), font,
                       QStringLiteral("two"), messages, families);
    // The array is shared by both calls and only grows: one message from the first text, then two
    // from the second, one for each of its runs.
    QCOMPARE(jsonStrings(messages),
             (QStringList{"one: missing glyph", "two: missing glyph", "two: missing glyph"}));
    QCOMPARE(families, QSet<QString>{QFontInfo(font).family()});
}

QTEST_MAIN(tst_TextChecks)
#include "tst_textchecks.moc"
