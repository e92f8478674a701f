#ifndef REPORTFILE_H
#define REPORTFILE_H

#include <QByteArray>
#include <QString>

class QImage;

// Replaces the file at the path with the bytes, whole or not at all: a report
// cut off half-way never stands in the folder. False when it was not written.
bool writeReportFile(const QString &path, const QByteArray &bytes);

// Saves the picture as PNG at the path in the same way, whole or not at all:
// on a full disk no truncated picture is left behind. False when it was not saved.
bool savePictureFile(const QString &path, const QImage &picture);

#endif // REPORTFILE_H
