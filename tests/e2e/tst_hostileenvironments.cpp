/*
 * Runs the launcher in three modes on the offscreen and xcb platforms, under environments short of
 * home folders, fonts or a plain output setting, and checks that each run still ends with exit
 * code 0 and its usual files. Each data row is one combination: setUp() alters the environment and
 * names the folder the review should fill, then the launcher runs in a fresh working folder whose
 * contents are compared. Where strace works, the trace of that same run is then searched for
 * changes elsewhere and for outputs named without a folder sync. The X server and the fixtures
 * folder are shared by the rows.
 */
#include "ceilings.h"
#include "childprocess.h"
#include "filetrace.h"
#include "launcherprocess.h"
#include "review/verification.h"
#include "testfiles.h"
#include "xvfbserver.h"

#include <QtTest>

namespace {

// Two nested folders, with spaces and with letters that the C locale cannot express.
const QString NonAsciiFolder = QStringLiteral("đầu ra/tiếng Việt");

// A font configuration that names no font folder: fontconfig then knows no
// font at all, and only the launcher's compiled-in Tahoma is left.
const QByteArray NoFontsConfiguration = "<?xml version=\"1.0\"?>\n"
                                        "<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                        "<fontconfig></fontconfig>\n";

} // namespace

class tst_HostileEnvironments : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void modesEndAsUsual_data();
    void modesEndAsUsual();

private:
    QString setUp(const QString &setup, QProcessEnvironment &environment, const QString &folder);

    XvfbServer m_xvfb;
    QTemporaryDir m_fixtures;
};

void tst_HostileEnvironments::initTestCase()
{
    // A failure here keeps QtTest from running any row.
    QVERIFY2(QFileInfo(launcherPath()).isExecutable(), qPrintable(launcherPath()));
    QVERIFY2(m_xvfb.start(), qPrintable(m_xvfb.errorString()));
    QVERIFY(m_fixtures.isValid());
    // The file is closed as this function returns, so its bytes are on hand before the first row
    // reads them.
    QFile configuration(m_fixtures.filePath("no-fonts.conf"));
    QVERIFY(configuration.open(QIODevice::WriteOnly));
    QCOMPARE(configuration.write(NoFontsConfiguration), qint64(NoFontsConfiguration.size()));
}

void tst_HostileEnvironments::modesEndAsUsual_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("setup");

    const QStringList setups{"usual", "no home, no XDG folders", "font configuration file missing",
                             "font configuration path empty", "no fonts at all"};
    // Settings of the review's output folder that matter to the review alone.
    const QStringList reviewSetups{"review output empty", "review output non-ASCII, C locale"};
    for (const QString platform : {"offscreen", "xcb"}) {
        // Per platform this gives 5 + 5 + 7 = 17 rows, the review having two setups more: 34 in
        // all.
        for (const QString mode : {"--verify", "--snapshot", "--vexdocs-review"}) {
            for (const QString &setup : setups + (mode == "--vexdocs-review" ? reviewSetups : QStringList()))
                QTest::addRow("%s, %s, %s", qPrintable(platform), qPrintable(mode), qPrintable(setup))
                    << platform << mode << setup;
        }
    }
}

// Adjusts the environment for the setup; gives back the folder, relative to
// the working folder, that the review is to write into.
QString tst_HostileEnvironments::setUp(const QString &setup, QProcessEnvironment &environment, const QString &folder)
{
    // "usual" matches no branch and leaves the environment as it came.
    if (setup == "no home, no XDG folders") {
        environment.remove("HOME");
        // keys() gives a list of its own, so removing entries does not disturb the loop.
        for (const QString &key : environment.keys()) {
            if (key.startsWith("XDG_"))
                environment.remove(key);
        }
    } else if (setup == "font configuration file missing") {
        environment.insert("FONTCONFIG_FILE", folder + "/missing/fonts.conf");
    } else if (setup == "font configuration path empty") {
        // An inherited FONTCONFIG_FILE would name the configuration by itself, and the empty path
        // would go untested.
        environment.remove("FONTCONFIG_FILE");
        environment.insert("FONTCONFIG_PATH", "");
    } else if (setup == "no fonts at all") {
        environment.insert("FONTCONFIG_FILE", m_fixtures.filePath("no-fonts.conf"));
    } else if (setup == "review output empty") {
        // Set but empty is expected to act like unset: the default folder is returned below.
        environment.insert("VEXDOCS_REVIEW_OUTPUT", "");
    } else if (setup == "review output non-ASCII, C locale") {
        for (const char *key : {"LANG", "LANGUAGE", "LC_CTYPE", "LC_MESSAGES"})
            environment.remove(key);
        // LC_ALL outranks LANG and the other LC_ variables, so categories not removed above, such
        // as LC_COLLATE, follow it too.
        environment.insert("LC_ALL", "C");
        environment.insert("VEXDOCS_REVIEW_OUTPUT", NonAsciiFolder);
        return NonAsciiFolder;
    }
    return QStringLiteral("vexdocs-review");
}

void tst_HostileEnvironments::modesEndAsUsual()
{
    QFETCH(QString, platform);
    QFETCH(QString, mode);
    QFETCH(QString, setup);

    QTemporaryDir cwd;
    // Kept apart from the working folder, whose file list must match the expected names exactly.
    QTemporaryDir traces;
    QVERIFY(cwd.isValid());
    QVERIFY(traces.isValid());
    QProcessEnvironment environment = platformEnvironment(platform, m_xvfb.display());
    const QString reviewFolder = setUp(setup, environment, cwd.path());

    // Every call that changes a path is traced, where this machine lets strace
    // follow the launcher.
    const bool traced = straceWorks();
    const QString tracePrefix = traces.filePath("trace");
    ChildProcess process;
    if (traced)
        startTracedLauncher(process, tracePrefix, {mode}, environment, cwd.path());
    else
        startLauncher(process, {mode}, environment, cwd.path());
    QVERIFY(process.finishesWithin(Ceiling::Run));
    // Checked before the exit code, which means nothing after a crash.
    QVERIFY2(process.exitStatus() == QProcess::NormalExit, process.readAllStandardError().constData());
    QCOMPARE(process.exitCode(), 0);

    // Output paths relative to the working folder; the trace checks below look them up in this
    // form.
    QStringList written;
    const QDir folder(cwd.path());
    if (mode == "--verify") {
        written = QStringList{"verification.json", "verify-frame-a.png", "verify-frame-b.png"};
        QCOMPARE(filesIn(cwd.path()), written);
        QCOMPARE(readFile(folder.filePath("verification.json")), verificationReport(true, true));
        // A missing or unreadable picture loads as a null image of size 0 × 0, so it fails here
        // too.
        QCOMPARE(QImage(folder.filePath("verify-frame-b.png")).size(), QSize(960, 640));
    } else if (mode == "--snapshot") {
        written = QStringList{"CORVANE_ILVARTH_demo_ver_1.png"};
        QCOMPARE(filesIn(cwd.path()), written);
        QCOMPARE(QImage(folder.filePath(written.first())).size(), QSize(960, 640));
    } else {
        // Only the first part of the path shows at this level: "đầu ra" for the nested folder,
        // "vexdocs-review" for the default.
        QCOMPARE(filesIn(cwd.path()), QStringList{reviewFolder.section('/', 0, 0)});
        const QDir output(folder.filePath(reviewFolder));
        QCOMPARE(filesIn(output.path()), reviewFileNames());
        for (const QString &name : reviewFileNames())
            written << reviewFolder + '/' + name;
        QCOMPARE(QImage(output.filePath("frame-023.png")).size(), QSize(960, 640));

        // Whatever fonts there are, the report tells the truth about them.
        const QJsonObject report = QJsonDocument::fromJson(readFile(output.filePath("runtime.json"))).object();
        // Frames count from 000, so the last of 24 is the frame-023.png measured above.
        QCOMPARE(report.value("frames"), QJsonValue(24));
        const QStringList missing = jsonStrings(report.value("font_missing"));
        // Missing glyphs do not fail the row; a font_ok that disagrees with the list does, as does
        // one absent from the report.
        QCOMPARE(report.value("font_ok"), QJsonValue(missing.isEmpty()));
        for (const QString &message : missing)
            QVERIFY2(message.endsWith(": missing glyph") || message.contains(": replacement character"),
                     qPrintable(message));
        QVERIFY(!jsonStrings(report.value("font_families")).isEmpty());
        QCOMPARE(report.value("news_ok"), QJsonValue(true));
    }

    // Placed after the checks that need no trace, so those still count on a machine without
    // strace.
    if (!traced)
        QSKIP("strace cannot follow a process here: what the launcher writes elsewhere is not traced");
    QStringList seen;
    QStringList outside;
    // An output that took its name, until its folder is synced: one that is
    // reported as saved is still there after a power cut.
    QString named;
    QStringList unsynced;
    for (const PathChange &change : pathChanges(tracePrefix, cwd.path())) {
        if (change.succeeded)
            seen << change.path;
        // Failed attempts count as well: a refused write outside the folder still shows that the
        // launcher tried.
        if (!isInside(change.path, cwd.path()) && !changedByLibraries(change.path, environment))
            outside << change.call + ' ' + change.path + (change.succeeded ? "" : " (failed)");
        if (!change.succeeded)
            continue;
        // Only a sync of the folder that directly holds the output settles it: for
        // vexdocs-review/frame-000.png that is vexdocs-review, not the working folder.
        if (change.call == "fsync" && !named.isEmpty() && QFileInfo(named).path() == change.path) {
            named.clear();
        } else if ((change.call.startsWith("rename") || change.call.startsWith("link"))
                   && written.contains(folder.relativeFilePath(change.path))) {
            // Each output needs its own sync before the next takes its name. With frame A named,
            // frame B named, then one sync, frame A is reported.
            if (!named.isEmpty())
                unsynced << named;
            named = change.path;
        }
    }
    // The last output has no later one to expose it, so it is settled after the loop.
    if (!named.isEmpty())
        unsynced << named;
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join('\n')));
    // The trace does see the launcher's own files being written.
    for (const QString &name : written)
        QVERIFY2(seen.contains(folder.filePath(name)), qPrintable(name));
    QVERIFY2(unsynced.isEmpty(), qPrintable("named without a sync of the folder after:\n" + unsynced.join('\n')));
}

// The test itself needs no display; only the launcher it starts is given a platform.
QTEST_GUILESS_MAIN(tst_HostileEnvironments)
#include "tst_hostileenvironments.moc"
