#include "app/startup.h"
#include "launcher/demowindow.h"
#include "ui_updater.h"

#include <QtTest>

Q_DECLARE_METATYPE(ScriptedMode)

class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    void scriptedMode_data();
    void scriptedMode();
    void windowBeforeItIsShown();
    void recordsEveryButtonSheet();
};

void tst_Startup::scriptedMode_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<ScriptedMode>("mode");

    const QString program = QStringLiteral("/usr/bin/corvane-launcher");
    QTest::newRow("no option") << QStringList{program} << ScriptedMode::None;
    QTest::newRow("verify") << QStringList{program, "--verify"} << ScriptedMode::Verify;
    QTest::newRow("snapshot") << QStringList{program, "--snapshot"} << ScriptedMode::Snapshot;
    QTest::newRow("verify wins, given first") << QStringList{program, "--verify", "--snapshot"} << ScriptedMode::Verify;
    QTest::newRow("verify wins, given last") << QStringList{program, "--snapshot", "--verify"} << ScriptedMode::Verify;
    QTest::newRow("verify twice") << QStringList{program, "--verify", "--verify"} << ScriptedMode::Verify;
    QTest::newRow("anywhere among others") << QStringList{program, "x", "--snapshot", "-y"} << ScriptedMode::Snapshot;
    QTest::newRow("review alone is not a start-up mode") << QStringList{program, "--vexdocs-review"} << ScriptedMode::None;
    QTest::newRow("review with verify") << QStringList{program, "--vexdocs-review", "--verify"} << ScriptedMode::Verify;
    QTest::newRow("letter case") << QStringList{program, "--Verify", "--SNAPSHOT"} << ScriptedMode::None;
    QTest::newRow("one dash") << QStringList{program, "-verify", "-snapshot"} << ScriptedMode::None;
    QTest::newRow("with a value") << QStringList{program, "--verify=1", "--snapshot=yes"} << ScriptedMode::None;
    QTest::newRow("blank around") << QStringList{program, " --verify", "--snapshot "} << ScriptedMode::None;
    QTest::newRow("joined") << QStringList{program, "--verify--snapshot"} << ScriptedMode::None;
    QTest::newRow("empty argument") << QStringList{program, QString()} << ScriptedMode::None;
    QTest::newRow("program named like the option") << QStringList{"--snapshot"} << ScriptedMode::Snapshot;
    QTest::newRow("no arguments at all") << QStringList{} << ScriptedMode::None;
}

void tst_Startup::scriptedMode()
{
    QFETCH(QStringList, arguments);
    QFETCH(ScriptedMode, mode);
    QCOMPARE(scriptedModeFor(arguments), mode);
}

void tst_Startup::windowBeforeItIsShown()
{
    DemoWindow window;
    Ui_Updater ui;
    ButtonStyleSheets recorded;
    buildLauncherWindow(window, ui, recorded);

    QCOMPARE(window.windowTitle(), QStringLiteral("Corvane — Ilvarth · Preview"));
    QVERIFY(!window.windowIcon().isNull());
    QCOMPARE(window.windowIcon().availableSizes(), QList<QSize>{QSize(256, 256)});
    QVERIFY(ui.rbtnResolution1024->isChecked());
    QVERIFY(!ui.rbtnResolution800->isChecked());
    QVERIFY(!window.isVisible());
}

void tst_Startup::recordsEveryButtonSheet()
{
    DemoWindow window;
    Ui_Updater ui;
    ButtonStyleSheets recorded;
    buildLauncherWindow(window, ui, recorded);

    // Eleven buttons: seven visible push buttons, two hidden link buttons, two radio buttons.
    QCOMPARE(recorded.size(), 11);
    QVERIFY(recorded.contains(ui.lblCurrentProcess));
    QVERIFY(recorded.contains(ui.rbtnResolution800));
    for (auto it = recorded.cbegin(); it != recorded.cend(); ++it) {
        QVERIFY(!it.value().isEmpty());
        QCOMPARE(it.key()->styleSheet(), it.value());
    }
}

QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
