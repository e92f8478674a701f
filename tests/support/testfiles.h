#ifndef TESTFILES_H
#define TESTFILES_H

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Every entry of the folder, hidden ones included, sorted by name.
QStringList filesIn(const QString &path);

// Every entry below the folder, at any depth, as a path relative to it, sorted.
QStringList filesBelow(const QString &path);

// The file's bytes; empty when it cannot be read.
QByteArray readFile(const QString &path);

// Creates or replaces the file with the bytes; false when not all were written.
bool writeFile(const QString &path, const QByteArray &bytes);

// The permission bits of the entry itself (a link is not followed); 0 when
// there is none.
uint permissionsOf(const QString &path);

// Sets the entry's permission bits (and set-id and sticky bits); false when
// they could not be set.
bool setPermissions(const QString &path, uint mode);

// The strings of a JSON array, as a report holds them.
QStringList jsonStrings(const QJsonValue &array);

// The names of the review's first frames: "frame-000.png" and on.
QStringList frameFileNames(int count);

// Every file that a finished review leaves in its folder, sorted by name.
QStringList reviewFileNames();

// Every file that a finished verification leaves in its folder, sorted by name.
QStringList verifyFileNames();

// The name of the snapshot's picture number n (1, 2, ...).
QString snapshotName(int n);

// Makes the folder append-only (chattr +a) for as long as this object lives:
// names may be added to it, but none removed or replaced. Root alone may set
// the attribute, and only on file systems that have it (ext4, btrfs, XFS,
// tmpfs since Linux 6.0).
class AppendOnlyFolder
{
public:
    explicit AppendOnlyFolder(const QString &path);
    ~AppendOnlyFolder();
    AppendOnlyFolder(const AppendOnlyFolder &) = delete;
    AppendOnlyFolder &operator=(const AppendOnlyFolder &) = delete;

    // Why the attribute could not be set; empty when it was.
    QString problem() const { return m_problem; }

private:
    QByteArray m_path;
    QString m_problem;
};

// A fresh temporary folder that is the process's working folder for as long as
// this object lives; the modes write their files there.
class WorkingFolder
{
public:
    WorkingFolder();
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder &) = delete;
    WorkingFolder &operator=(const WorkingFolder &) = delete;

    bool isValid() const { return m_entered; }
    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
    QString m_previous;
    bool m_entered = false;
};

#endif // TESTFILES_H
