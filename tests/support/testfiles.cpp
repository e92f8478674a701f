#include "testfiles.h"

#include <QDir>
#include <QFile>

QStringList filesIn(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

WorkingFolder::WorkingFolder()
    : m_previous(QDir::currentPath())
{
    m_entered = m_folder.isValid() && QDir::setCurrent(m_folder.path());
}

WorkingFolder::~WorkingFolder()
{
    QDir::setCurrent(m_previous);
}
