/*
 * Reads valgrind's XML report in one forward pass and offers the questions the tests ask of it:
 * how much leaked, which kinds count as failures, and whether an error passes through given
 * sources. parseMemcheckXml walks the top level and hands elements to the read helpers. Each
 * helper starts on an opening element and consumes it up to its closing one, so its caller can go
 * on with the next sibling. The remaining functions work on the finished structures alone.
 */
#include "memcheckreport.h"

#include <QXmlStreamReader>

namespace {

MemcheckFrame readFrame(QXmlStreamReader &xml)
{
    MemcheckFrame frame;
    QString folder;
    QString file;
    // The loop ends at the frame's closing element. Each branch must consume its child completely,
    // or the reader would stand inside that child and the loop would end too early.
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        if (name == QLatin1String("fn"))
            frame.function = xml.readElementText();
        else if (name == QLatin1String("obj"))
            frame.object = xml.readElementText();
        else if (name == QLatin1String("dir"))
            folder = xml.readElementText();
        else if (name == QLatin1String("file"))
            file = xml.readElementText();
        else if (name == QLatin1String("line"))
            frame.line = xml.readElementText().toInt();
        else
            xml.skipCurrentElement();
    }
    // Joined after the loop, so the order of the two elements does not matter: "/src" and
    // "main.cpp" give "/src/main.cpp". Without debug information the file stays empty, and
    // frameText names the object instead.
    if (!file.isEmpty())
        frame.file = folder.isEmpty() ? file : folder + QLatin1Char('/') + file;
    return frame;
}

QList<MemcheckFrame> readStack(QXmlStreamReader &xml)
{
    QList<MemcheckFrame> stack;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("frame"))
            stack << readFrame(xml);
        else
            xml.skipCurrentElement();
    }
    return stack;
}

// One error may carry several stacks, for example where a block was misused and where it was
// allocated. They are kept in document order, and describeError takes the first as the place of
// the error.
MemcheckError readError(QXmlStreamReader &xml)
{
    MemcheckError error;
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        if (name == QLatin1String("kind")) {
            error.kind = xml.readElementText();
        } else if (name == QLatin1String("what")) {
            error.what = xml.readElementText();
        } else if (name == QLatin1String("xwhat")) {
            // Leak records use this structured form in place of a plain "what"; the byte count
            // comes from here and is not parsed out of the text.
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("text"))
                    error.what = xml.readElementText();
                else if (xml.name() == QLatin1String("leakedbytes"))
                    error.leakedBytes = xml.readElementText().toLongLong();
                else
                    xml.skipCurrentElement();
            }
        } else if (name == QLatin1String("stack")) {
            error.stacks << readStack(xml);
        } else {
            xml.skipCurrentElement();
        }
    }
    return error;
}

QStringList readSuppressionCounts(QXmlStreamReader &xml)
{
    QStringList used;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("pair")) {
            xml.skipCurrentElement();
            continue;
        }
        QString count;
        QString name;
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("count"))
                count = xml.readElementText();
            else if (xml.name() == QLatin1String("name"))
                name = xml.readElementText();
            else
                xml.skipCurrentElement();
        }
        // A pair with count 3 and name "font-cache" becomes "font-cache ×3". Both values are put
        // in by one call, so a percent sign in the name cannot be taken for a placeholder.
        used << QStringLiteral("%1 ×%2").arg(name, count);
    }
    return used;
}

QString frameText(const MemcheckFrame &frame)
{
    const QString function = frame.function.isEmpty() ? QStringLiteral("???") : frame.function;
    if (!frame.file.isEmpty())
        return QStringLiteral("%1 (%2:%3)").arg(function, frame.file).arg(frame.line);
    return QStringLiteral("%1 (%2)").arg(function, frame.object);
}

bool liesIn(const MemcheckFrame &frame, const QString &sourceFolder)
{
    // The added slash keeps "/src/app" from matching "/src/application/a.cpp", so the folder must
    // be given without a trailing one. A frame without a file does not match.
    return frame.file.startsWith(sourceFolder + QLatin1Char('/'));
}

} // namespace

qint64 MemcheckReport::leakedBytes(const QString &kind) const
{
    qint64 bytes = 0;
    for (const MemcheckError &error : errors) {
        if (error.kind == kind)
            bytes += error.leakedBytes;
    }
    return bytes;
}

MemcheckReport parseMemcheckXml(const QByteArray &xml)
{
    MemcheckReport report;
    QXmlStreamReader reader(xml);
    // Empty input also ends here, since there is no root element to read.
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("valgrindoutput")) {
        report.parseError = QStringLiteral("not valgrind's XML output");
        return report;
    }
    // The loop ends at malformed or truncated XML just as at the closing element; only hasError
    // tells the two apart. Errors read before the break stay in the report, the last perhaps
    // incomplete, so check parseError before relying on the list.
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("error"))
            report.errors << readError(reader);
        else if (reader.name() == QLatin1String("suppcounts"))
            report.usedSuppressions << readSuppressionCounts(reader);
        else
            reader.skipCurrentElement();
    }
    // A run that was cut short leaves the file without its closing element.
    if (reader.hasError())
        report.parseError = reader.errorString();
    return report;
}

bool isFailingKind(const QString &kind)
{
    // Kinds are compared whole, so other leak kinds, such as "Leak_PossiblyLost", do not fail.
    static const QStringList failing{QStringLiteral("Leak_DefinitelyLost"), QStringLiteral("InvalidRead"),
                                     QStringLiteral("InvalidWrite"), QStringLiteral("InvalidFree"),
                                     QStringLiteral("MismatchedFree")};
    return failing.contains(kind);
}

bool touchesSources(const MemcheckError &error, const QString &sourceFolder)
{
    // A single frame in any of the stacks is enough, including a stack that only tells where the
    // memory came from.
    for (const QList<MemcheckFrame> &stack : error.stacks) {
        for (const MemcheckFrame &frame : stack) {
            if (liesIn(frame, sourceFolder))
                return true;
        }
    }
    return false;
}

QString describeError(const MemcheckError &error, const QString &sourceFolder)
{
    QString text = error.kind;
    if (error.kind.startsWith(QLatin1String("Leak_")))
        text += QStringLiteral(" %1 B").arg(error.leakedBytes);
    QString place;
    if (!error.stacks.isEmpty() && !error.stacks.first().isEmpty()) {
        // The allocator's own frame says nothing; name the code that called it.
        const QList<MemcheckFrame> &stack = error.stacks.first();
        // Valgrind's replacement allocator lives in a library with "vgpreload" in its name. The
        // size check guarantees that index 1 exists; a lone allocator frame is named as it is.
        const bool allocator = stack.first().object.contains(QLatin1String("vgpreload")) && stack.size() > 1;
        place = frameText(stack.at(allocator ? 1 : 0));
        text += QStringLiteral(" at ") + place;
    }
    for (const QList<MemcheckFrame> &stack : error.stacks) {
        for (const MemcheckFrame &frame : stack) {
            // The first matching frame is the one nearest to the error, and the search stops
            // there. If it is the place already named, it is not repeated; otherwise the result
            // reads like "Leak_DefinitelyLost 24 B at f (/lib/x.so), called from main
            // (/src/main.cpp:12)".
            if (liesIn(frame, sourceFolder))
                return frameText(frame) == place ? text : text + QStringLiteral(", called from ") + frameText(frame);
        }
    }
    return text;
}
