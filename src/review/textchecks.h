#ifndef TEXTCHECKS_H
#define TEXTCHECKS_H

#include <QJsonArray>
#include <QSet>
#include <QString>

class QFont;

// Examines one text as it will be shown in the font: appends a message, prefixed
// with the object name, for each replacement character, each sign of mojibake and
// each glyph run that lacks a glyph, and collects the families that render it.
void checkTextRendering(const QString &text, const QFont &font, const QString &objectName,
                        QJsonArray &messages, QSet<QString> &families);

// True when the text looks like UTF-8 that was decoded as Latin-1 or Windows-1252.
bool looksLikeMojibake(const QString &text);

#endif // TEXTCHECKS_H
