/*
 * Checks how memcheck's XML output is judged, then runs the launcher under valgrind and judges the
 * real output the same way. Small builders put together one-error XML documents, which the first
 * tests feed to parseMemcheckXml to pin down which errors fail and that incomplete output is
 * reported. The last test starts the launcher in one mode per row, waits for it to end, parses the
 * XML file it left and fails on errors that pass both isFailingKind and touchesSources. Both
 * halves share SourceFolder as the mark of the program's own code.
 */
#include "childprocess.h"
#include "launcherprocess.h"
#include "memcheckreport.h"
#include "testfiles.h"

#include <QtTest>

namespace {

// valgrind slows the program down some twenty times; the review's timers go by
// the wall clock, so it still ends, only later.
constexpr int RunTimeLimitMs = 600000;

const QString SourceFolder = QStringLiteral(CORVANE_SOURCE_DIR);

// One stack frame as valgrind writes it. The strings go in unescaped, so a caller must pass names
// with <, > or & already written as entities. Without a file the frame carries no source position,
// as for a library without debug information; folder is read only when file is given.
QByteArray frameXml(const char *function, const char *object, const char *folder = nullptr,
                    const char *file = nullptr)
{
    QByteArray xml = QByteArray("<frame><ip>0x1</ip><obj>") + object + "</obj><fn>" + function + "</fn>";
    if (file)
        xml += QByteArray("<dir>") + folder + "</dir><file>" + file + "</file><line>7</line>";
    return xml + "</frame>";
}

// A leak record: its size stands in xwhat, once as text and once as the number in leakedbytes. The
// frames are joined frameXml results, innermost call first.
QByteArray leakXml(const char *kind, int bytes, const QByteArray &frames)
{
    return QByteArray("<error><unique>0x1</unique><tid>1</tid><kind>") + kind + "</kind><xwhat><text>"
           + QByteArray::number(bytes) + " bytes in 1 blocks are lost</text><leakedbytes>"
           + QByteArray::number(bytes) + "</leakedbytes><leakedblocks>1</leakedblocks></xwhat><stack>" + frames
           + "</stack></error>";
}

// An access error has two stacks: where the access happened, and after auxwhat where the block was
// allocated.
QByteArray accessXml(const char *kind, const QByteArray &frames, const QByteArray &allocatedFrames)
{
    return QByteArray("<error><unique>0x2</unique><tid>1</tid><kind>") + kind
           + "</kind><what>Invalid access</what><stack>" + frames
           + "</stack><auxwhat>Block was alloc'd at</auxwhat><stack>" + allocatedFrames + "</stack></error>";
}

// Wraps the errors in a whole document with one used suppression, so that each row also checks
// that suppression counts are read.
QByteArray outputXml(const QByteArray &errors)
{
    return "<?xml version=\"1.0\"?>\n<valgrindoutput><protocolversion>4</protocolversion>" + errors
           + "<suppcounts><pair><count>1</count><name>some-library-leak</name></pair></suppcounts>"
             "</valgrindoutput>\n";
}

} // namespace

class tst_Memcheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void classifiesErrors_data();
    void classifiesErrors();
    void truncatedOutputIsAnError();
    void scriptedModeUnderMemcheck_data();
    void scriptedModeUnderMemcheck();
};

void tst_Memcheck::initTestCase()
{
    QVERIFY2(QFileInfo(launcherPath()).isExecutable(), qPrintable(launcherPath()));
}

void tst_Memcheck::classifiesErrors_data()
{
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<bool>("failing");

    const QByteArray src = SourceFolder.toUtf8();
    const QByteArray allocator = frameXml("operator new(unsigned long)", "/usr/libexec/valgrind/vgpreload_memcheck.so");
    const QByteArray ownFrame = frameXml("startDemoRun(QWidget*, Ui_Updater*)", "/x/corvane-launcher", src + "/launcher", "demorun.cpp");
    const QByteArray mainFrame = frameXml("main", "/x/corvane-launcher", src + "/app", "main.cpp");
    const QByteArray qtFrame = frameXml("QObject::QObject(QObject*)", "/usr/lib/libQt5Core.so.5");
    // An empty function name stands for a frame whose symbol is unknown.
    const QByteArray webKitFrame = frameXml("", "/usr/lib/libQt5WebKit.so.5");
    // The object is the launcher, but the source is a Qt header inlined into it. The folder must
    // decide, not the object, or every inlined Qt function would count as the program's own code.
    const QByteArray headerFrame = frameXml("QList&lt;int&gt;::append(int const&amp;)", "/x/corvane-launcher",
                                            "/usr/include/x86_64-linux-gnu/qt5/QtCore", "qlist.h");

    QTest::newRow("definite leak from our code") << leakXml("Leak_DefinitelyLost", 4, allocator + ownFrame + mainFrame) << true;
    // The innermost frames are all in libraries; main.cpp at the bottom of the stack is enough to
    // make it fail.
    QTest::newRow("definite leak with our code further down")
        << leakXml("Leak_DefinitelyLost", 368, allocator + webKitFrame + qtFrame + mainFrame) << true;
    QTest::newRow("definite leak inside the libraries") << leakXml("Leak_DefinitelyLost", 368, allocator + webKitFrame + qtFrame) << false;
    QTest::newRow("definite leak in an inlined Qt header only") << leakXml("Leak_DefinitelyLost", 8, allocator + headerFrame) << false;
    // From here on the kind matters as well: the program's own frame is present, yet indirect and
    // possible leaks do not fail.
    QTest::newRow("indirect leak from our code") << leakXml("Leak_IndirectlyLost", 88, allocator + qtFrame + ownFrame) << false;
    QTest::newRow("possible leak from our code") << leakXml("Leak_PossiblyLost", 16, allocator + ownFrame) << false;
    QTest::newRow("invalid free in our code") << accessXml("InvalidFree", allocator + ownFrame, allocator + ownFrame) << true;
    // Only the allocation stack holds a frame of the program, so both stacks have to be searched.
    QTest::newRow("invalid read in Qt of a block we allocated")
        << accessXml("InvalidRead", qtFrame + webKitFrame, allocator + ownFrame) << true;
    QTest::newRow("invalid write inside the libraries") << accessXml("InvalidWrite", qtFrame, allocator + webKitFrame) << false;
    QTest::newRow("mismatched free in our code") << accessXml("MismatchedFree", ownFrame, allocator + ownFrame) << true;
    QTest::newRow("uninitialised value in our code") << accessXml("UninitCondition", ownFrame, allocator) << false;
}

void tst_Memcheck::classifiesErrors()
{
    QFETCH(QByteArray, error);
    QFETCH(bool, failing);

    const MemcheckReport report = parseMemcheckXml(outputXml(error));

    QVERIFY2(report.parseError.isEmpty(), qPrintable(report.parseError));
    // Must come before first() below, which needs a list that is not empty.
    QCOMPARE(report.errors.size(), 1);
    QCOMPARE(report.usedSuppressions, QStringList{"some-library-leak ×1"});
    const MemcheckError &parsed = report.errors.first();
    // The same condition scriptedModeUnderMemcheck applies to real errors; the two must change
    // together.
    QCOMPARE(isFailingKind(parsed.kind) && touchesSources(parsed, SourceFolder), failing);
    if (failing)
        QVERIFY2(describeError(parsed, SourceFolder).contains(SourceFolder), qPrintable(describeError(parsed, SourceFolder)));
}

void tst_Memcheck::truncatedOutputIsAnError()
{
    const QByteArray whole = outputXml(leakXml("Leak_DefinitelyLost", 4, frameXml("main", "/x/corvane-launcher")));
    // Cut right after the frame, which leaves stack, error and valgrindoutput open, as when
    // valgrind dies while writing.
    const MemcheckReport report = parseMemcheckXml(whole.left(whole.indexOf("</stack>")));
    QVERIFY(!report.parseError.isEmpty());
    QVERIFY(!parseMemcheckXml(QByteArray()).parseError.isEmpty());
}

void tst_Memcheck::scriptedModeUnderMemcheck_data()
{
    QTest::addColumn<QString>("option");
    // The row's name also names the .xml, .out and .err files of the run, so it must be unique and
    // fit for a file name.
    QTest::newRow("verify") << "--verify";
    QTest::newRow("snapshot") << "--snapshot";
    QTest::newRow("vexdocs-review") << "--vexdocs-review";
}

// The real program runs one scripted mode on the offscreen platform under
// valgrind's memcheck. The mode must succeed, and no definite leak nor invalid
// read, write or free may have a frame in the program's sources. Leaks inside
// Qt and the system libraries that reach back to main are suppressed, each for
// its reason, in valgrind.supp; everything else memcheck reports is listed.
void tst_Memcheck::scriptedModeUnderMemcheck()
{
    QFETCH(QString, option);
    const QString valgrind = QStandardPaths::findExecutable("valgrind");
    QVERIFY2(!valgrind.isEmpty(), "valgrind is not installed (scripts/install-deps installs it)");

    const QString tag = QTest::currentDataTag();
    QVERIFY(QDir().mkpath(CORVANE_MEMCHECK_DIR));
    const QString xmlPath = QStringLiteral(CORVANE_MEMCHECK_DIR "/%1.xml").arg(tag);
    // A report left by an earlier run must not be taken for this one's.
    QFile::remove(xmlPath);

    // Declared before the process, so it is removed only after the process object is gone.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    ChildProcess process;
    process.setProgram(valgrind);
    // No --error-exitcode is given, so valgrind passes on the launcher's own exit code and errors
    // show only in the XML. Forty callers keep the outer frames of deep stacks, where the
    // program's sources may first appear.
    process.setArguments({"--tool=memcheck", "--leak-check=full", "--show-leak-kinds=definite,indirect,possible",
                          "--errors-for-leak-kinds=definite",
                          // JavaScriptCore writes machine code and runs it.
                          "--smc-check=all-non-file", "--num-callers=40", "--read-inline-info=yes",
                          "--child-silent-after-fork=yes", "--suppressions=" CORVANE_VALGRIND_SUPPRESSIONS,
                          "--xml=yes", "--xml-file=" + xmlPath, launcherPath(), option});
    process.setProcessEnvironment(offscreenEnvironment());
    process.setWorkingDirectory(folder.path());
    process.setStandardOutputFile(QStringLiteral(CORVANE_MEMCHECK_DIR "/%1.out").arg(tag));
    process.setStandardErrorFile(QStringLiteral(CORVANE_MEMCHECK_DIR "/%1.err").arg(tag));
    process.start();
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    if (!process.finishesWithin(RunTimeLimitMs))
        QFAIL("the mode did not end under memcheck in time");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    // Read only after the process has ended, since memcheck writes its leak records at exit.
    const MemcheckReport report = parseMemcheckXml(readFile(xmlPath));
    QVERIFY2(report.parseError.isEmpty(), qPrintable(xmlPath + ": " + report.parseError));

    // Collected first and checked after the loop, so that one failure names every error at once.
    QStringList ours;
    for (const MemcheckError &error : report.errors) {
        const QString line = describeError(error, SourceFolder);
        if (isFailingKind(error.kind) && touchesSources(error, SourceFolder))
            ours << line;
        else
            qInfo("listed, not failing: %s", qPrintable(line));
    }
    // Logged before the verdict, so the totals show for a failing run too.
    qInfo("%s: definitely lost %lld B, indirectly lost %lld B, possibly lost %lld B; suppressed: %s", qPrintable(tag),
          report.leakedBytes("Leak_DefinitelyLost"), report.leakedBytes("Leak_IndirectlyLost"),
          report.leakedBytes("Leak_PossiblyLost"), qPrintable(report.usedSuppressions.join(", ")));
    QVERIFY2(ours.isEmpty(), qPrintable("in the program's own code (" + xmlPath + "):\n" + ours.join('\n')));
}

QTEST_GUILESS_MAIN(tst_Memcheck)
#include "tst_memcheck.moc"
