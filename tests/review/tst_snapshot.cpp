/*
 * Takes snapshots of a real launcher window and checks the exit code, the picture and the name it
 * is saved under, which is the first free number in the working folder. init() gives a test its
 * own folder and a shown window, snapshot() runs the code under test until it asks to exit, and
 * cleanup() removes both. File names here are relative, so they resolve against the folder that
 * m_folder holds.
 */
#include "review/snapshot.h"

#include "appexit.h"
#include "launcherprocess.h"
#include "standarderror.h"
#include "testfiles.h"
#include "testlauncher.h"
#include "ui_updater.h"

#include <QtTest>

#include <memory>

class tst_Snapshot : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fileNames();
    void takesFirstFreeName_data();
    void takesFirstFreeName();
    void showsFixedValues();
    void claimsAreExclusive();
    void failsInFolderThatIsGone();

private:
    int snapshot();

    // Declared before the launcher and so destroyed after it, the same order as in cleanup(): the
    // window goes while its working folder still exists.
    std::unique_ptr<WorkingFolder> m_folder;
    std::unique_ptr<TestLauncher> m_launcher;
};

void tst_Snapshot::init()
{
    m_folder = std::make_unique<WorkingFolder>();
    QVERIFY(m_folder->isValid());
    m_launcher = std::make_unique<TestLauncher>();
    // A moving skin would change the window between the snapshot and the later grab() in
    // showsFixedValues(), and the two pictures would differ.
    m_launcher->skin->animated = false;
    m_launcher->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_launcher->window));
}

void tst_Snapshot::cleanup()
{
    m_launcher.reset();
    m_folder.reset();
}

int tst_Snapshot::snapshot()
{
    // The outcome arrives as the exit code that runUntilExit() hands back: 0 for a saved picture,
    // 1 when none could be saved.
    return runUntilExit([this] { takeSnapshot(&m_launcher->window, &m_launcher->ui); });
}

void tst_Snapshot::fileNames()
{
    QCOMPARE(snapshotFileName(1), QStringLiteral("CORVANE_ILVARTH_demo_ver_1.png"));
    QCOMPARE(snapshotFileName(10), QStringLiteral("CORVANE_ILVARTH_demo_ver_10.png"));
    QCOMPARE(snapshotFileName(123456), QStringLiteral("CORVANE_ILVARTH_demo_ver_123456.png"));
}

void tst_Snapshot::takesFirstFreeName_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("danglingLinks");
    QTest::addColumn<int>("expected");

    QTest::newRow("empty folder") << QStringList() << QStringList() << QStringList() << 1;
    QTest::newRow("after 1 and 2") << QStringList{snapshotFileName(1), snapshotFileName(2)} << QStringList()
                                   << QStringList() << 3;
    // The search starts at 1 and does not continue from the highest number in use: with only
    // number 2 present, the answer is 1, not 3.
    QTest::newRow("gap at 1 is filled") << QStringList{snapshotFileName(2)} << QStringList() << QStringList() << 1;
    QTest::newRow("gap at 2 is filled") << QStringList{snapshotFileName(1), snapshotFileName(3)} << QStringList()
                                        << QStringList() << 2;
    QTest::newRow("folder of that name") << QStringList() << QStringList{snapshotFileName(1)} << QStringList() << 2;
    // QFileInfo::exists() follows links and reports false for this one, so a search built on it
    // would take name 1 as free. The link itself occupies the name, hence 2.
    QTest::newRow("link to nowhere") << QStringList() << QStringList() << QStringList{snapshotFileName(1)} << 2;
    // Only the exact name counts: a leading zero, another letter case or a further suffix leaves
    // number 1 free. The case variants need a file system that tells upper from lower case.
    QTest::newRow("names that only look alike")
        << QStringList{"CORVANE_ILVARTH_demo_ver_01.png", "CORVANE_ILVARTH_demo_ver_1.PNG",
                       "corvane_ilvarth_demo_ver_1.png", "CORVANE_ILVARTH_demo_ver_1.png.tmp"}
        << QStringList() << QStringList() << 1;
}

void tst_Snapshot::takesFirstFreeName()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, danglingLinks);
    QFETCH(int, expected);

    for (const QString &name : files) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    for (const QString &name : folders)
        QVERIFY(QDir().mkdir(name));
    for (const QString &name : danglingLinks)
        QVERIFY(QFile::link(QStringLiteral("nowhere/target.png"), name));
    // Taken after the set-up, so that the listing afterwards may differ by exactly one name. A
    // leftover temporary file would fail the comparison as well.
    const QStringList before = filesIn(m_folder->path());

    QCOMPARE(snapshot(), 0);

    QStringList after = before;
    after << snapshotFileName(expected);
    after.sort();
    QCOMPARE(filesIn(m_folder->path()), after);
    QVERIFY(!QFileInfo::exists(QStringLiteral("nowhere")));
    // Reading the marker back shows that a taken name was skipped and its file neither emptied nor
    // overwritten.
    for (const QString &name : files) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kept"));
    }
    const QImage picture(snapshotFileName(expected), "PNG");
    QCOMPARE(picture.size(), QSize(960, 640));
}

void tst_Snapshot::showsFixedValues()
{
    QCOMPARE(snapshot(), 0);

    // The bars and the labels below must agree: 72 for the total and 36 for the current file,
    // whatever the launcher showed before the run.
    QCOMPARE(m_launcher->ui.downloadProgress_Total->value(), 72);
    QCOMPARE(m_launcher->ui.downloadProgress_Current->value(), 36);
    QCOMPARE(m_launcher->ui.lblUpdateMsg1->text(), QStringLiteral("Đang tải gói cập nhật · 72%"));
    QCOMPARE(m_launcher->ui.lblUpdateMsg2->text(), QStringLiteral("Đang kiểm tra tập tin · 36%"));
    // Nothing changed the window since: the picture is what it shows now.
    const QImage picture(snapshotFileName(1));
    // QImage's comparison also looks at the format, and a loaded PNG need not have that of a
    // grabbed pixmap. Both sides are converted to one format so that only the pixels decide.
    QCOMPARE(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied),
             m_launcher->window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void tst_Snapshot::claimsAreExclusive()
{
    // Two runs at once: the second finds the first's name taken and moves on.
    QImage small(8, 8, QImage::Format_ARGB32);
    small.fill(Qt::red);
    QCOMPARE(saveSnapshotPicture(small), snapshotFileName(1));
    QCOMPARE(saveSnapshotPicture(small), snapshotFileName(2));

    QCOMPARE(snapshot(), 0);
    QCOMPARE(filesIn(m_folder->path()), (QStringList{snapshotFileName(1), snapshotFileName(2), snapshotFileName(3)}));
    // The third picture must leave the two earlier ones as they were; at 8 by 8 pixels they cannot
    // be confused with a window picture of 960 by 640.
    QCOMPARE(QImage(snapshotFileName(1)), small);
    QCOMPARE(QImage(snapshotFileName(2)), small);
    QCOMPARE(QImage(snapshotFileName(3)).size(), QSize(960, 640));
}

void tst_Snapshot::failsInFolderThatIsGone()
{
    // A working folder that was removed refuses every new file, whoever runs it;
    // the search must stop rather than count on for ever.
    QVERIFY(QDir(m_folder->path()).removeRecursively());
    // Has to start before the run, since the message is written while snapshot() is under way.
    StandardErrorCapture errors;
    QVERIFY(errors.isCapturing());
    QCOMPARE(snapshot(), 1);
    // No name is to blame, and the folder has no path any more.
    QCOMPARE(launcherLines(errors.text()),
             QStringList{"corvane-launcher: cannot save a snapshot in the working folder: " + qt_error_string(ENOENT)});
    // The failed run must not bring the folder back by creating it for its picture.
    QVERIFY(!QFileInfo::exists(m_folder->path()));
}

QTEST_MAIN(tst_Snapshot)
#include "tst_snapshot.moc"
