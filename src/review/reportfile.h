#ifndef REPORTFILE_H
#define REPORTFILE_H

#include <QByteArray>
#include <QString>

#include <functional>

class OutputFolder;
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
// room. A report vouches for the run: where the disk does not take the
// folder's new entry, it does not stay under its name, but is removed again,
// or emptied where the folder lets nothing be removed. False when the bytes
// were not all written and saved.
bool writeReportFile(const QString &path, const QByteArray &bytes, QString *problem = nullptr);

// The same for the name in a folder that the caller holds open, wherever the
// folder is by now; the path is only for the line.
bool writeReportFile(const OutputFolder &folder, const QString &name, const QString &path, const QByteArray &bytes,
                     QString *problem = nullptr);

// Saves the picture as PNG at the path in the same way, but a picture vouches
// for nothing: once it has its name, it keeps it. False when it was not saved;
// then copyStays (unless null) tells whether a temporary copy of it stays in
// the folder, which the problem names.
bool savePictureFile(const QString &path, const QImage &picture, QString *problem = nullptr,
                     bool *copyStays = nullptr);

// Saves a picture already encoded by pngBytes as a picture, under the name in
// the folder that the caller holds open; empty bytes are a picture that could
// not be encoded. False when it was not saved.
bool savePngFile(const OutputFolder &folder, const QString &name, const QString &path, const QByteArray &png,
                 QString *problem = nullptr);

// Puts the bytes, whole, into a new file under the first of the paths pathFor(1),
// pathFor(2), ... (all in one folder) that no file, folder or link holds. Nothing
// is ever replaced, also where the file system has no hard links, and the name
// appears only once the file is complete. Like a report, the new file does not
// stay under its name where the disk does not take the folder's new entry. The
// path taken, or empty when the file could not be made. Where the folder took
// no file at all (it cannot be opened, refuses a new file, or has no room for
// the bytes), the problem says that what (say, "a snapshot") cannot be saved
// in the folder; where a name could not be claimed, it names that path.
QString writeNewFile(const std::function<QString(int)> &pathFor, const QByteArray &bytes, const QString &what,
                     QString *problem = nullptr);

// Sees that no earlier report stands at the path, so that a run that fails
// leaves none that claims success: the file or link is removed (a link itself,
// never what it points to), or, where the folder lets nothing be removed, a
// file that may be written and has no other link is emptied. A folder at the
// path is no report and is left alone. False when an earlier report is left
// as it was.
bool discardEarlierReport(const QString &path, QString *problem = nullptr);

// The same for the name in a folder that the caller holds open; the path is
// only for the line.
bool discardEarlierReport(const OutputFolder &folder, const QString &name, const QString &path,
                          QString *problem = nullptr);

#endif // REPORTFILE_H
