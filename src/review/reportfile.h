#ifndef REPORTFILE_H
#define REPORTFILE_H

#include <QByteArray>
#include <QString>

#include <functional>

class QImage;

// The picture encoded as PNG; empty when it could not be encoded.
QByteArray pngBytes(const QImage &picture);

// Every function below that can fail gives, when it does, a line for a person
// to read in problem (unless that is null): what could not be done to which
// path, and the system's reason as strerror words it.

// Replaces whatever stands at the path with a regular file holding the bytes,
// whole or not at all: a report cut off half-way never stands in the folder,
// and a link at the path is replaced itself, never written through. An earlier
// regular file keeps its permission bits where the file system allows. A file
// that cannot be written (a full disk, a file-size limit, an I/O error) leaves
// the earlier file as it was. Only where the folder itself refuses a new file,
// or the replacement of the earlier one (a sticky folder holding another
// user's file), is an earlier regular file that may be written and has no
// other link written in place, once the whole new content is sure to find
// room. False when the bytes were not all written.
bool writeReportFile(const QString &path, const QByteArray &bytes, QString *problem = nullptr);

// Saves the picture as PNG at the path in the same way. False when it was not saved.
bool savePictureFile(const QString &path, const QImage &picture, QString *problem = nullptr);

// Saves a picture already encoded by pngBytes in the same way; empty bytes are
// a picture that could not be encoded. False when it was not saved.
bool savePngFile(const QString &path, const QByteArray &png, QString *problem = nullptr);

// Puts the bytes, whole, into a new file under the first of the paths pathFor(1),
// pathFor(2), ... (all in one folder) that no file, folder or link holds. Nothing
// is ever replaced, also where the file system has no hard links, and the name
// appears only once the file is complete. The path taken, or empty when the
// file could not be made. Where the folder took no file at all (it cannot be
// opened, refuses a new file, or has no room for the bytes), the problem says
// that what (say, "a snapshot") cannot be saved in the folder; where a name
// could not be claimed, it names that path.
QString writeNewFile(const std::function<QString(int)> &pathFor, const QByteArray &bytes, const QString &what,
                     QString *problem = nullptr);

// Sees that no earlier report stands at the path, so that a run that fails
// leaves none that claims success: the file or link is removed (a link itself,
// never what it points to), or, where the folder lets nothing be removed, a
// file that may be written and has no other link is emptied. A folder at the
// path is no report and is left alone. False when an earlier report is left
// as it was.
bool discardEarlierReport(const QString &path, QString *problem = nullptr);

#endif // REPORTFILE_H
