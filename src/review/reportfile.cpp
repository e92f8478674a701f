#include "review/reportfile.h"

#include <QImage>
#include <QSaveFile>

bool writeReportFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool savePictureFile(const QString &path, const QImage &picture)
{
    // The image writer does not report a failure to flush its last bytes; the
    // commit does.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && picture.save(&file, "PNG") && file.commit();
}
