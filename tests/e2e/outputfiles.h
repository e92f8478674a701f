#ifndef OUTPUTFILES_H
#define OUTPUTFILES_H

#include "review/verification.h"
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QtTest>

// What the scripted modes leave under their output names, as the end-to-end
// tests judge it. For test programs that link the review room, whose report
// bytes they compare with.

// Why the bytes are not what the modes write under the name; empty when they are.
inline QString unexpectedContent(const QString &name, const QByteArray &bytes)
{
    if (name == QLatin1String("verification.json"))
        return bytes == verificationReport(true, true) ? QString() : "not a passing report: " + QString(bytes);
    if (name == QLatin1String("runtime.json")) {
        const QJsonValue frames = QJsonDocument::fromJson(bytes).object().value("frames");
        return frames == QJsonValue(24) ? QString() : QStringLiteral("not a report of 24 frames");
    }
    const QSize expected = name == QLatin1String("window-icon.png") ? QSize(64, 64) : QSize(960, 640);
    // A picture cut short does not load.
    const QSize size = QImage::fromData(bytes, "PNG").size();
    return size == expected ? QString()
                            : QStringLiteral("a picture of %1×%2, not a whole one of %3×%4")
                                  .arg(size.width())
                                  .arg(size.height())
                                  .arg(expected.width())
                                  .arg(expected.height());
}

// The paths (relative to the folder) that are not regular files holding what
// the modes write, each with why; empty when all are.
inline QStringList unexpectedFiles(const QString &folder, const QStringList &paths)
{
    QStringList wrong;
    for (const QString &path : paths) {
        const QFileInfo entry(QDir(folder).filePath(path));
        const QString problem = entry.isSymLink() || !entry.isFile()
            ? QStringLiteral("not a regular file")
            : unexpectedContent(entry.fileName(), readFile(entry.filePath()));
        if (!problem.isEmpty())
            wrong << path + ": " + problem;
    }
    return wrong;
}

// Fails the test unless each name in the folder is a regular file holding what
// the modes write.
inline void checkWritten(const QDir &folder, const QStringList &names)
{
    const QStringList wrong = unexpectedFiles(folder.path(), names);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

#endif // OUTPUTFILES_H
