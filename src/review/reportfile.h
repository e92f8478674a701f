#ifndef REPORTFILE_H
#define REPORTFILE_H

#include <QByteArray>
#include <QString>

// Replaces the file at the path with the bytes, whole or not at all: a report
// cut off half-way never stands in the folder. False when it was not written.
bool writeReportFile(const QString &path, const QByteArray &bytes);

#endif // REPORTFILE_H
