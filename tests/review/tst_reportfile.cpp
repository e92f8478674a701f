/*
 * Tests the functions that write, replace, number and discard report files and pictures, by what
 * they return and by what is then on disk. Every test row starts with a fresh working folder,
 * where relative names land, and a second folder outside it that links can point to and that must
 * stay unchanged. Failures are provoked with real obstacles: a folder at the name, a missing
 * folder, a file size limit, an append-only folder and a lock held through another descriptor.
 */
#include "review/reportfile.h"

#include "review/outputfolder.h"

#include "testfiles.h"

#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// These are 23 bytes, so a FileSizeLimit of 16 stops the write part-way: a longer limit than 22
// would let it succeed.
const QByteArray NewBytes = "{\n    \"passed\": true\n}\n";
const QByteArray OutsideBytes = "a file outside the output folder\n";

// lstat() does not follow a link, so for a link this is the link's own inode. The result is 0 when
// nothing stands at the path. Equal inodes before and after a write show that the file was changed
// in place and not replaced.
ino_t inodeOf(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

mode_t currentUmask()
{
    // The mask can only be read by setting another one, so it is 0 for a moment and then put back.
    // It belongs to the whole process, so no file should be created between the two calls.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Makes every write beyond the first bytes of a file fail, as a full disk would.
class FileSizeLimit
{
public:
    // The limit holds for every file the process writes, so an instance should live only as long
    // as the write under test.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        // A write past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write returns an error instead. This has to come before the limit is
        // lowered, and the destructor undoes the two in reverse order.
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without special rights.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

// The compression level (0 fastest to 3 best) that the zlib stream in the
// PNG's first IDAT chunk names in its header; -1 without one.
int zlibLevelOf(const QByteArray &png)
{
    // Starts behind the 8 signature bytes. A chunk is 4 bytes of length, 4 of type, the data and a
    // 4-byte checksum, so the next one starts 12 + length further on: after an IHDR of 13 bytes at
    // 8 comes the chunk at 33. The bound keeps the two zlib header bytes at at + 8 and at + 9
    // inside the array.
    for (int at = 8; at + 10 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        // The second zlib header byte carries the level in its top two bits: 0x01 gives 0 and 0x9C
        // gives 2.
        if (png.mid(at + 4, 4) == "IDAT")
            return uchar(png.at(at + 9)) >> 6;
        at += 12 + int(length);
    }
    return -1;
}

} // namespace

class tst_ReportFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void replacesWhatStandsAtTheName_data();
    void replacesWhatStandsAtTheName();
    void failedWriteKeepsTheEarlierFile_data();
    void failedWriteKeepsTheEarlierFile();
    void picturesAreSavedAsPng_data();
    void picturesAreSavedAsPng();
    void unencodablePictureIsNotSaved();
    void newFileNeverReplaces();
    void removesFilesAndLinksOnly_data();
    void removesFilesAndLinksOnly();
    void appendOnlyFolder_data();
    void appendOnlyFolder();
    void appendOnlyFolderTakesNewFiles();
    void earlierFileInUse_data();
    void earlierFileInUse();
    void heldFolderTakesTheFiles();

private:
    std::unique_ptr<WorkingFolder> m_folder;
    std::unique_ptr<QTemporaryDir> m_outside;
};

// Called before every data row, so no row sees the files of another. The outside folder gets a
// file and a folder for links to point to; the name "missing" is never created there, which makes
// a link to it dangle.
void tst_ReportFile::init()
{
    m_folder = std::make_unique<WorkingFolder>();
    m_outside = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    QVERIFY(m_outside->isValid());
    QVERIFY(writeFile(m_outside->filePath("target"), OutsideBytes));
    QVERIFY(QDir(m_outside->path()).mkdir("folder"));
}

void tst_ReportFile::cleanup()
{
    m_outside.reset();
    m_folder.reset();
}

void tst_ReportFile::replacesWhatStandsAtTheName_data()
{
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QString>("linkTarget");

    QTest::newRow("nothing") << "" << "";
    QTest::newRow("earlier file") << "file" << "";
    QTest::newRow("link to a file outside") << "link" << "target";
    QTest::newRow("link to a folder outside") << "link" << "folder";
    QTest::newRow("link to nowhere") << "link" << "missing";
}

void tst_ReportFile::replacesWhatStandsAtTheName()
{
    QFETCH(QString, earlier);
    QFETCH(QString, linkTarget);
    const QString name = QStringLiteral("runtime.json");
    if (earlier == "file") {
        // Much longer than NewBytes, so a write that failed to shorten the file would leave a tail
        // and spoil the comparison.
        QVERIFY(writeFile(name, QByteArray(100000, 'x')));
        // An uncommon mode, which the usual umask would not produce: with 022 a new file gets
        // 0644. Kept permission bits can so be told from default ones.
        QVERIFY(::chmod(QFile::encodeName(name).constData(), 0604) == 0);
    } else if (earlier == "link") {
        QVERIFY(QFile::link(m_outside->filePath(linkTarget), name));
    }

    QVERIFY(writeReportFile(name, NewBytes));

    QCOMPARE(readFile(name), NewBytes);
    QCOMPARE(filesIn(m_folder->path()), QStringList{name});
    QVERIFY(!QFileInfo(name).isSymLink());
    // A replaced file keeps its permission bits; a new one gets the usual ones.
    const mode_t expected = earlier == "file" ? 0604 : 0666 & ~currentUmask();
    // A row with a link expects the mode of a new file, because the link itself is replaced and
    // its target's mode does not count.
    QCOMPARE(permissionsOf(name), expected);
    // Nothing outside the folder changed.
    QCOMPARE(filesIn(m_outside->path()), (QStringList{"folder", "target"}));
    QCOMPARE(readFile(m_outside->filePath("target")), OutsideBytes);
    QCOMPARE(filesIn(m_outside->filePath("folder")), QStringList());
}

void tst_ReportFile::failedWriteKeepsTheEarlierFile_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QStringList>("left");

    // In this row the second entry is the folder that stands at the name, not a file.
    QTest::newRow("folder at the name") << "folder" << QStringList{"out", "out/runtime.json"};
    // Nothing creates "out" in this row, and the empty list demands that the failed write does not
    // create it either.
    QTest::newRow("no such folder") << "missing folder" << QStringList();
    QTest::newRow("disk full part-way") << "full" << QStringList{"out", "out/runtime.json"};
}

void tst_ReportFile::failedWriteKeepsTheEarlierFile()
{
    QFETCH(QString, obstacle);
    QFETCH(QStringList, left);
    const QString path = QStringLiteral("out/runtime.json");
    if (obstacle == "folder")
        QVERIFY(QDir().mkpath(path));
    if (obstacle == "full") {
        QVERIFY(QDir().mkpath("out"));
        QVERIFY(writeFile(path, "earlier"));
    }

    // The result is kept and checked after the inner scope, so that the size limit is lifted
    // before the test reads the folder or reports a failure.
    bool written = false;
    {
        // Held by pointer because only one row sets the limit, yet it has to end with this scope.
        std::unique_ptr<FileSizeLimit> limit;
        if (obstacle == "full")
            limit = std::make_unique<FileSizeLimit>(16);
        written = writeReportFile(path, NewBytes);
    }

    QVERIFY(!written);
    // No temporary file is left, and an earlier file is untouched.
    QCOMPARE(filesBelow(m_folder->path()), left);
    if (obstacle == "full")
        QCOMPARE(readFile(path), QByteArray("earlier"));
}

void tst_ReportFile::picturesAreSavedAsPng_data()
{
    QTest::addColumn<QImage>("picture");

    QImage flat(40, 30, QImage::Format_ARGB32);
    flat.fill(QColor(200, 40, 10, 128));
    QTest::newRow("flat, half transparent") << flat;
    // Every channel at every value, colour under full transparency included,
    // and too little repetition for the compression to hide a loss.
    QRandomGenerator random(20261218);
    // The seed is fixed, so each run gets the same pixels and a failure can be repeated. Each
    // 32-bit number fills alpha and all three colours at once.
    QImage noise(97, 61, QImage::Format_ARGB32);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate());
    }
    QTest::newRow("noise") << noise;
    // A grab of the window comes premultiplied.
    QTest::newRow("noise, premultiplied") << noise.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void tst_ReportFile::picturesAreSavedAsPng()
{
    QFETCH(QImage, picture);
    // The name starts as a link to the outside file. Saving has to replace the link; writing
    // through it would change the target, which the last comparison would notice.
    QVERIFY(QFile::link(m_outside->filePath("target"), "frame-000.png"));

    QVERIFY(savePictureFile(QStringLiteral("frame-000.png"), picture));

    const QByteArray bytes = readFile("frame-000.png");
    QCOMPARE(bytes, pngBytes(picture));
    QVERIFY(bytes.startsWith("\x89PNG"));
    // Lossless, with its alpha channel: the decoded pixels are the picture's.
    const QImage decoded(QStringLiteral("frame-000.png"));
    QCOMPARE(decoded.format(), QImage::Format_ARGB32);
    // The picture is converted too, since premultiplying rounds colours and drops them where alpha
    // is 0. The premultiplied row is thus held to what its own pixels still contain, not to the
    // noise they were made from.
    QCOMPARE(decoded, picture.convertToFormat(QImage::Format_ARGB32));
    // Compressed at zlib's fastest level, which its stream names in its header.
    QCOMPARE(zlibLevelOf(bytes), 0);
    QCOMPARE(readFile(m_outside->filePath("target")), OutsideBytes);
}

void tst_ReportFile::unencodablePictureIsNotSaved()
{
    // A null image encodes to no bytes, and saving has to treat that as a failure and not leave an
    // empty file.
    QVERIFY(pngBytes(QImage()).isEmpty());
    QVERIFY(!savePictureFile(QStringLiteral("null.png"), QImage()));
    QVERIFY(!QFileInfo::exists("null.png"));
}

void tst_ReportFile::newFileNeverReplaces()
{
    // Turns a number into a candidate name. Numbers 1 to 3 are then occupied by a file, a folder
    // and a dangling link, so the first free one is 4.
    const auto pathFor = [](int n) { return QStringLiteral("out/picture-%1.png").arg(n); };
    QVERIFY(QDir().mkpath("out/picture-2.png"));
    QVERIFY(writeFile(pathFor(1), "kept"));
    // An existence check that follows links calls this name free, as its target is missing.
    // Creating the file through the link would make "missing" in the outside folder, which is
    // checked for below.
    QVERIFY(QFile::link(m_outside->filePath("missing"), pathFor(3)));

    QCOMPARE(writeNewFile(pathFor, NewBytes, QStringLiteral("a picture")), pathFor(4));
    QCOMPARE(readFile(pathFor(4)), NewBytes);
    QCOMPARE(readFile(pathFor(1)), QByteArray("kept"));
    QCOMPARE(filesIn("out"), (QStringList{"picture-1.png", "picture-2.png", "picture-3.png", "picture-4.png"}));
    QVERIFY(!QFileInfo::exists(m_outside->filePath("missing")));

    // A file that cannot be completed takes no name and leaves nothing behind.
    {
        // Number 5 would be the next free one, but only 16 of the 23 bytes fit. The empty string
        // returned stands for failure.
        FileSizeLimit limit(16);
        QCOMPARE(writeNewFile(pathFor, NewBytes, QStringLiteral("a picture")), QString());
    }
    QCOMPARE(filesIn("out"), (QStringList{"picture-1.png", "picture-2.png", "picture-3.png", "picture-4.png"}));
    // With the folder absent no number can work, so the call has to give up instead of counting
    // on, and it must not create the folder.
    const auto gonePathFor = [](int n) { return QStringLiteral("gone/picture-%1.png").arg(n); };
    QCOMPARE(writeNewFile(gonePathFor, NewBytes, QStringLiteral("a picture")), QString());
    QCOMPARE(filesIn(m_folder->path()), QStringList{"out"});
}

void tst_ReportFile::removesFilesAndLinksOnly_data()
{
    QTest::addColumn<QString>("earlier");
    // Tells whether the name is gone afterwards, not what the call returns.
    QTest::addColumn<bool>("removed");

    QTest::newRow("nothing") << "" << true;
    QTest::newRow("file") << "file" << true;
    QTest::newRow("link to a file outside") << "link" << true;
    // A folder is no report: it stays, and nothing claims success.
    QTest::newRow("folder") << "folder" << false;
}

void tst_ReportFile::removesFilesAndLinksOnly()
{
    QFETCH(QString, earlier);
    QFETCH(bool, removed);
    const QString name = QStringLiteral("verification.json");
    if (earlier == "file")
        QVERIFY(writeFile(name, NewBytes));
    else if (earlier == "link")
        QVERIFY(QFile::link(m_outside->filePath("target"), name));
    else if (earlier == "folder")
        QVERIFY(QDir().mkdir(name));

    // The call returns true in all four rows, including the one where a folder stays at the name.
    // Only the listing below tells the cases apart.
    QVERIFY(discardEarlierReport(name));

    QCOMPARE(filesIn(m_folder->path()), removed ? QStringList() : QStringList{name});
    QCOMPARE(readFile(m_outside->filePath("target")), OutsideBytes);
}

void tst_ReportFile::appendOnlyFolder_data()
{
    QTest::addColumn<QString>("earlier");
    // Also decides the expected result: an empty text means that the write succeeds and reports
    // nothing.
    QTest::addColumn<QString>("problem");

    QTest::newRow("nothing at the name") << "" << "";
    // Written in place: the same file, without the earlier tail.
    QTest::newRow("earlier file") << "file" << "";
    // Nothing may take its place there.
    QTest::newRow("link at the name") << "link" << "cannot write out/runtime.json: " + qt_error_string(EPERM);
}

// A folder from which no name can be removed (chattr +a) gets no hidden
// temporary name, which would stay in it for good.
void tst_ReportFile::appendOnlyFolder()
{
    QFETCH(QString, earlier);
    QFETCH(QString, problem);
    const QString name = QStringLiteral("out/runtime.json");
    QVERIFY(QDir().mkdir("out"));
    if (earlier == "file")
        QVERIFY(writeFile(name, QByteArray(100000, 'x')));
    else if (earlier == "link")
        QVERIFY(QFile::link(m_outside->filePath("target"), name));
    // Taken before the write, for comparison after it. It is 0 when nothing stands at the name,
    // and is then not used.
    const ino_t inode = inodeOf(name);
    const AppendOnlyFolder appendOnly("out");
    // Setting the attribute takes special rights and a file system that supports it, so the test
    // is skipped where that fails.
    if (!appendOnly.problem().isEmpty())
        QSKIP(qPrintable(appendOnly.problem()));

    QString said;
    QCOMPARE(writeReportFile(name, NewBytes, &said), problem.isEmpty());
    QCOMPARE(said, problem);

    QCOMPARE(filesIn("out"), QStringList{"runtime.json"});
    if (earlier == "link") {
        // The link must be neither replaced nor followed, so it still points to the same target
        // and the target keeps its bytes.
        QCOMPARE(QFileInfo(name).symLinkTarget(), m_outside->filePath("target"));
        QCOMPARE(readFile(m_outside->filePath("target")), OutsideBytes);
        return;
    }
    QCOMPARE(readFile(name), NewBytes);
    // The same inode with just the 23 new bytes shows that the old file was cut short and
    // rewritten, not swapped for another.
    if (earlier == "file")
        QCOMPARE(inodeOf(name), inode);
}

void tst_ReportFile::appendOnlyFolderTakesNewFiles()
{
    const auto pathFor = [](int n) { return QStringLiteral("out/picture-%1.png").arg(n); };
    const QString report = QStringLiteral("out/verification.json");
    QVERIFY(QDir().mkdir("out"));
    QVERIFY(writeFile(pathFor(1), "kept"));
    QVERIFY(writeFile(report, NewBytes));
    const ino_t reportInode = inodeOf(report);
    const AppendOnlyFolder appendOnly("out");
    if (!appendOnly.problem().isEmpty())
        QSKIP(qPrintable(appendOnly.problem()));

    // Number 1 is taken, so 2 is the first free one. Adding a name is still allowed in an
    // append-only folder; removing or renaming one is not.
    QCOMPARE(writeNewFile(pathFor, NewBytes, QStringLiteral("a picture")), pathFor(2));
    // A report that cannot be removed there is emptied.
    QVERIFY(discardEarlierReport(report));

    QCOMPARE(filesIn("out"), (QStringList{"picture-1.png", "picture-2.png", "verification.json"}));
    QCOMPARE(readFile(pathFor(1)), QByteArray("kept"));
    QCOMPARE(readFile(pathFor(2)), NewBytes);
    QCOMPARE(readFile(report), QByteArray());
    // An empty file with the old inode was emptied in place, not removed and created again.
    QCOMPARE(inodeOf(report), reportInode);
}

void tst_ReportFile::earlierFileInUse_data()
{
    QTest::addColumn<bool>("discarding");
    QTest::addColumn<QString>("problem");

    // Compared word for word with the reported problem, so the text and the 5 seconds have to
    // change together with the code that reports them.
    const QString inUse = QStringLiteral("it is in use: another process has kept it locked for 5 seconds");
    QTest::newRow("written in place") << false << "cannot write out/runtime.json: " + inUse;
    QTest::newRow("emptied") << true << "cannot remove or empty the earlier report out/runtime.json: " + inUse;
}

// An earlier file that another writer keeps locked is left to it: after a
// few seconds the write fails, and the file stays as that writer leaves it.
void tst_ReportFile::earlierFileInUse()
{
    QFETCH(bool, discarding);
    QFETCH(QString, problem);
    const QString name = QStringLiteral("out/runtime.json");
    const QByteArray earlier(100000, 'x');
    QVERIFY(QDir().mkdir("out"));
    QVERIFY(writeFile(name, earlier));
    // A folder that refuses to let the file be replaced, whoever runs the test.
    const AppendOnlyFolder appendOnly("out");
    if (!appendOnly.problem().isEmpty())
        QSKIP(qPrintable(appendOnly.problem()));
    // An flock() lock belongs to the open file description. Locking through this separate open
    // therefore conflicts with a lock tried through another one, even in the same process, and so
    // stands in for a second writer. Read access is enough for an exclusive lock.
    const int other = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(other >= 0);
    // Closing the descriptor gives up the lock, also when a failed check returns early. Being
    // declared after appendOnly, the guard runs before that object is destroyed.
    const auto closeOther = qScopeGuard([other] { ::close(other); });
    QVERIFY(::flock(other, LOCK_EX) == 0);

    QString said;
    QVERIFY(!(discarding ? discardEarlierReport(name, &said) : writeReportFile(name, NewBytes, &said)));
    QCOMPARE(said, problem);
    QCOMPARE(readFile(name), earlier);
    QCOMPARE(filesIn("out"), QStringList{"runtime.json"});
}

// The files go into the folder held open, wherever it has been moved since
// it was opened; the path only names them in a line.
void tst_ReportFile::heldFolderTakesTheFiles()
{
    QVERIFY(QDir().mkdir("out"));
    QVERIFY(writeFile("out/runtime.json", "an earlier report"));
    // Has to be opened before the rename, as the test depends on the open folder following the
    // move.
    const OutputFolder folder("out");
    QVERIFY(folder.isOpen());
    QVERIFY(QDir().rename("out", "moved"));
    // A new, empty folder takes over the old path. Code that went by the path would write here,
    // and the listing at the end would show it.
    QVERIFY(QDir().mkdir("out"));
    // A folder in the way of the second picture, inside the moved folder, so that this write fails
    // with EISDIR.
    QVERIFY(QDir().mkdir("moved/frame-001.png"));

    // Shared by all the calls, and still empty after the three that succeed. The failing one then
    // reports the path it was given, under "out", although the folder is now called "moved".
    QString said;
    QVERIFY(discardEarlierReport(folder, QStringLiteral("runtime.json"), QStringLiteral("out/runtime.json"), &said));
    QVERIFY(savePngFile(folder, QStringLiteral("frame-000.png"), QStringLiteral("out/frame-000.png"),
                        pngBytes(QImage(4, 4, QImage::Format_ARGB32)), &said));
    QVERIFY(writeReportFile(folder, QStringLiteral("runtime.json"), QStringLiteral("out/runtime.json"), NewBytes,
                            &said));
    QCOMPARE(said, QString());
    QVERIFY(!savePngFile(folder, QStringLiteral("frame-001.png"), QStringLiteral("out/frame-001.png"),
                         pngBytes(QImage(4, 4, QImage::Format_ARGB32)), &said));
    QCOMPARE(said, "cannot write out/frame-001.png: " + qt_error_string(EISDIR));

    QCOMPARE(filesIn("out"), QStringList());
    QCOMPARE(filesIn("moved"), (QStringList{"frame-000.png", "frame-001.png", "runtime.json"}));
    QCOMPARE(readFile("moved/runtime.json"), NewBytes);
    QCOMPARE(QImage("moved/frame-000.png").size(), QSize(4, 4));
}

QTEST_GUILESS_MAIN(tst_ReportFile)
#include "tst_reportfile.moc"
