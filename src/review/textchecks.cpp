/*
 * Checks a text for signs of wrong decoding and for characters its fonts cannot draw. The encoding
 * check looks only at characters and their neighbours; the rendering check adds a real text layout
 * and appends its findings to the caller's collections, which therefore gather results over many
 * calls.
 */
#include "review/textchecks.h"

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

namespace {

constexpr char16_t ReplacementCharacter = 0xFFFD;

bool inRange(char16_t c, char16_t first, char16_t last)
{
    return c >= first && c <= last;
}

// The second unit of a UTF-8 lead byte Ã (0xC3) shows up as one of these when
// the bytes were read as Windows-1252: a continuation byte (0x80-0xBF), a lead
// byte of the next letter, or one of the code page's typographic substitutes.
bool followsMisreadC3(char16_t c)
{
    return inRange(c, 0x0080, 0x00BF) || inRange(c, 0x00E0, 0x00FF) || inRange(c, 0x0152, 0x0192)
           || inRange(c, 0x2018, 0x203A);
}

} // namespace

bool looksLikeMojibake(const QString &text)
{
    const int length = text.size();
    for (int i = 0; i < length; ++i) {
        const char16_t c = text.at(i).unicode();
        // These count on their own, whatever follows: "đ" is the bytes C4 91, so a misread one
        // begins with U+00C4.
        if (c == ReplacementCharacter || inRange(c, 0x0080, 0x009F) || c == 0x00C4 || c == 0x00C6)
            return true;
        if (i + 1 >= length)
            continue;
        const char16_t next = text.at(i + 1).unicode();
        // Many Vietnamese letters start with E1 BA or E1 BB: "ế" is E1 BA BF and misreads as
        // "áº¿". A plain "á" before another letter passes.
        if (c == 0x00E1 && (next == 0x00BA || next == 0x00BB))
            return true;
        if (c == 0x00C2 && inRange(next, 0x00A0, 0x00BF))
            return true;
        // A curly quote is E2 80 9C, and Windows-1252 reads 80 as the euro sign.
        if (c == 0x00E2 && next == 0x20AC)
            return true;
        if (c == 0x00C3 && followsMisreadC3(next))
            return true;
        if (c == 0x00EF && next == 0x00BB && i + 2 < length && text.at(i + 2).unicode() == 0x00BF)
            return true;
    }
    return false;
}

void checkTextRendering(const QString &text, const QFont &font, const QString &objectName,
                        QJsonArray &messages, QSet<QString> &families)
{
    if (text.trimmed().isEmpty())
        return;

    if (text.contains(QChar(ReplacementCharacter)))
        messages.append(objectName + QLatin1String(": replacement character"));
    // A replacement character also satisfies this test, so such a text gets both messages.
    if (looksLikeMojibake(text))
        messages.append(objectName + QLatin1String(": mojibake encoding (") + text.left(60) + QLatin1Char(')'));

    QTextLayout layout(text, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(10000);
    layout.endLayout();

    const auto runs = layout.glyphRuns();
    for (const QGlyphRun &run : runs) {
        families.insert(run.rawFont().familyName());
        // Glyph index 0 is the font's missing-glyph box; a run adds one message however many it
        // holds.
        if (run.glyphIndexes().contains(0))
            messages.append(objectName + QLatin1String(": missing glyph"));
    }
}
