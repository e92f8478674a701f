#ifndef REPORTFILE_H
#define REPORTFILE_H

#include <QByteArray>
#include <QString>

#include <functional>

class QImage;

// The picture encoded as PNG; empty when it could not be encoded.
QByteArray pngBytes(const QImage &picture);

// Replaces whatever stands at the path with a regular file holding the bytes,
// whole or not at all: a report cut off half-way never stands in the folder,
// and a link at the path is replaced itself, never written through. An earlier
// regular file keeps its permission bits. Where the folder lets no new file be
// made, an earlier regular file that may be written is written in place.
// False when the bytes were not all written.
bool writeReportFile(const QString &path, const QByteArray &bytes);

// Saves the picture as PNG at the path in the same way. False when it was not saved.
bool savePictureFile(const QString &path, const QImage &picture);

// Puts the bytes, whole, into a new file under the first of the paths pathFor(1),
// pathFor(2), ... (all in one folder) that no file, folder or link holds. Nothing
// is ever replaced, and the name appears only once the file is complete. The
// path taken, or empty when the file could not be made.
QString writeNewFile(const std::function<QString(int)> &pathFor, const QByteArray &bytes);

// Removes the file or link at the path (a link itself, never what it points
// to). True when no such entry is left; a folder at the path is left alone.
bool removeOutputFile(const QString &path);

#endif // REPORTFILE_H
