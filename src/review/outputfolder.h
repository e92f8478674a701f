#ifndef OUTPUTFOLDER_H
#define OUTPUTFOLDER_H

#include <QByteArray>

#include <csignal>
#include <sys/types.h>

// The pieces that the review's file writer is made of: the open folder of an
// output file, the temporary file in it that holds the bytes until they are
// complete, and the holding back of termination signals while a file stands
// unfinished under its final name. Names are the system's bytes, relative to
// the folder; failures are errno values.

// Writes every byte at the offset; false, with errno set, when not all were written.
bool writeAt(int fd, const QByteArray &bytes, off_t offset);

// Hands the file's bytes to the disk: a full disk may refuse them only then.
// False, with errno set, when it did.
bool syncFile(int fd);

// Holds back the signals that ask the program to end (an interrupt from the
// terminal, kill's default, a closed terminal) while a file stands unfinished
// under its final name. One that comes meanwhile takes its course once the
// file is whole. Process-wide, as any thread may receive such a signal.
class TerminationDeferred
{
public:
    TerminationDeferred();
    ~TerminationDeferred();

    TerminationDeferred(const TerminationDeferred &) = delete;
    TerminationDeferred &operator=(const TerminationDeferred &) = delete;

private:
    static constexpr int SignalCount = 3;
    static constexpr int Signals[SignalCount] = {SIGINT, SIGTERM, SIGHUP};
    static volatile sig_atomic_t s_pending;
    struct sigaction m_previous[SignalCount] = {};
};

// An open handle on the folder of an output file. Every name is made, linked
// and renamed relative to it, so that any name that fits in the folder can be
// used, hidden temporary ones included, even where the full path of the name
// would be longer than PATH_MAX.
class OutputFolder
{
public:
    explicit OutputFolder(const QByteArray &path);
    ~OutputFolder();

    OutputFolder(const OutputFolder &) = delete;
    OutputFolder &operator=(const OutputFolder &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Why the folder could not be opened.
    int error() const { return m_error; }

    // Whether names may be added to the folder but none removed or replaced
    // (chattr +a), whatever the handle may do; false where the file system
    // cannot tell.
    bool isAppendOnly() const;

    // Hands the folder's entries to the disk, so that a name that was given
    // stays given after a power cut. A file system that cannot sync a folder,
    // and a folder that may only be searched, cannot be helped. False, with
    // errno set, when the disk refused.
    bool sync() const;

private:
    int m_fd;
    int m_error;
    // Opened for searching only (O_PATH): its contents may not be read, and
    // such a handle can be neither synced nor asked for the file system's flags.
    bool m_searchOnly = false;
};

enum class Naming {
    // Unnamed where the file system allows it, so that a process killed while
    // writing leaves nothing behind; otherwise under a hidden name.
    UnnamedWherePossible,
    HiddenName,
    // Unnamed or not at all: for a folder from which no name can be removed.
    UnnamedOnly,
};

// A file in the output folder that holds the bytes until they are complete.
// Its hidden name, if it has one, goes with it unless released.
class TemporaryFile
{
public:
    // Makes the file; isOpen() tells whether the folder took it.
    TemporaryFile(int folder, const QByteArray &finalName, Naming naming);
    ~TemporaryFile();

    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    bool hasName() const { return !m_name.isEmpty(); }
    const QByteArray &name() const { return m_name; }
    // Why the last step failed.
    int error() const { return m_error; }

    // Every byte written and on the disk.
    bool write(const QByteArray &bytes);

    // Gives an unnamed file a hidden name of its own, as a rename needs one.
    bool giveHiddenName();

    // Gives the complete file the name as well, which must be free; fails with
    // EEXIST when any entry holds it.
    bool linkAs(const QByteArray &name);

    // Closes the file; true when it was closed without an error, now or before.
    bool close();

    // The hidden name has gone to the final name: nothing is left to remove.
    void release() { m_name.clear(); }

    // Closes the file and removes its hidden name, if it has one; false, with
    // error(), when the name stays in the folder.
    bool discard();

private:
    bool remember(bool succeeded);
    QByteArray freshName() const;

    int m_folder;
    QByteArray m_finalName;
    QByteArray m_name;
    int m_fd = -1;
    int m_error = 0;
    bool m_closed = false;
};

#endif // OUTPUTFOLDER_H
