/*
 * Checks how the review output folder is chosen from the raw bytes of an environment variable and
 * from the working folder, given both as text and as bytes. A table feeds reviewFolderFor with
 * made-up values, so that a vanished or badly named folder needs no real one; the last test goes
 * through reviewFolder() with the real environment and folder of the process. A row expects either
 * a path or a problem and leaves the other empty.
 */
#include "review/reviewfolder.h"

#include "testfiles.h"

#include <QtTest>
#include <QTextCodec>

class tst_ReviewFolder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void folderFor_data();
    void folderFor();
    void folderOfThisProcess();
};

void tst_ReviewFolder::initTestCase()
{
    // The names below are judged as a UTF-8 system would, whatever locale the
    // test runs in.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}

void tst_ReviewFolder::folderFor_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QString>("workingFolder");
    QTest::addColumn<QByteArray>("workingFolderBytes");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("problem");

    const QString cwd = QStringLiteral("/home/đầu ra");
    const QByteArray cwdBytes = cwd.toUtf8();
    const QString unusableCwd = QStringLiteral("the working folder cannot be determined");
    const QString undecodableCwd = QStringLiteral("the working folder's name is not valid in the system's encoding");
    const QString undecodableVariable =
        QStringLiteral("VEXDOCS_REVIEW_OUTPUT holds a name that is not valid in the system's encoding");

    QTest::newRow("unset") << QByteArray() << cwd << cwdBytes << cwd + "/vexdocs-review" << QString();
    QTest::newRow("relative value, taken as it is") << QByteArray("out/") << cwd << cwdBytes << "out/" << QString();
    QTest::newRow("non-ASCII value") << QByteArray("tiếng Việt") << cwd << cwdBytes << "tiếng Việt" << QString();
    QTest::newRow("value not valid UTF-8") << QByteArray("out-\xff\xfe") << cwd << cwdBytes << QString()
                                           << undecodableVariable;
    // 0xE1 0xBA opens a three-byte letter whose last byte is absent. A QTextCodec converter state
    // counts such a tail as remaining, not as invalid, so this case is separate from the one
    // above.
    QTest::newRow("value with a cut-off letter") << QByteArray("ti\xe1\xba") << cwd << cwdBytes << QString()
                                                 << undecodableVariable;
    // The value wins: the working folder does not matter then.
    QTest::newRow("value, working folder gone") << QByteArray("/srv/out") << QString() << QByteArray() << "/srv/out"
                                                << QString();
    QTest::newRow("working folder gone") << QByteArray() << QString() << QByteArray() << QString() << unusableCwd;
    // fromUtf8() turns the 0xFF into a replacement character, so the text alone no longer shows
    // the bad name; the bytes beside it do.
    QTest::newRow("working folder not valid UTF-8")
        << QByteArray() << QString::fromUtf8("/tmp/a\xff") << QByteArray("/tmp/a\xff") << QString() << undecodableCwd;
}

void tst_ReviewFolder::folderFor()
{
    QFETCH(QByteArray, variable);
    QFETCH(QString, workingFolder);
    QFETCH(QByteArray, workingFolderBytes);
    QFETCH(QString, path);
    QFETCH(QString, problem);

    const ReviewFolder folder = reviewFolderFor(variable, workingFolder, workingFolderBytes);
    QCOMPARE(folder.path, path);
    QCOMPARE(folder.problem, problem);
}

void tst_ReviewFolder::folderOfThisProcess()
{
    WorkingFolder cwd;
    QVERIFY(cwd.isValid());
    qunsetenv("VEXDOCS_REVIEW_OUTPUT");
    QCOMPARE(reviewFolder().path, QDir::currentPath() + "/vexdocs-review");
    QCOMPARE(reviewFolder().problem, QString());
    // 0x80 is a continuation byte with no lead byte before it, which UTF-8 forbids. The calls
    // above found the variable unset, so this also shows that the variable is read anew and not
    // remembered.
    qputenv("VEXDOCS_REVIEW_OUTPUT", "out\x80");
    QCOMPARE(reviewFolder().path, QString());
    QVERIFY(!reviewFolder().problem.isEmpty());
    qunsetenv("VEXDOCS_REVIEW_OUTPUT");
}

QTEST_GUILESS_MAIN(tst_ReviewFolder)
#include "tst_reviewfolder.moc"
