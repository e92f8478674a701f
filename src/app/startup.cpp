#include "app/startup.h"

#include "launcher/corvaneframe.h"
#include "launcher/demorun.h"
#include "launcher/demowindow.h"
#include "launcher/demowiring.h"
#include "launcher/newspanel.h"
#include "review/scriptedexit.h"
#include "review/snapshot.h"
#include "review/verification.h"
#include "review/vexdocsreview.h"
#include "ui_updater.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QTimer>
#include <QUrl>
#include <QWebView>

std::unique_ptr<QApplication> createApplication(int &argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling, true);
    auto application = std::make_unique<QApplication>(argc, argv);

    // The style sheets ask for bold Tahoma; when this fails the system's fonts serve.
    QFontDatabase::addApplicationFont(QStringLiteral(":/data/Res/UI_TALVERIN_NET/TAHOMABD.TTF"));
    // On a system without any font Qt's default font names no family, and Qt
    // WebKit crashes on the first text it lays out; the compiled-in face serves.
    if (QApplication::font().family().isEmpty())
        QApplication::setFont(QFont(QStringLiteral("Tahoma")));
    return application;
}

bool platformHasFonts()
{
    return !QFontDatabase().families().isEmpty();
}

void buildLauncherWindow(DemoWindow &window, Ui_Updater &ui, ButtonStyleSheets &recordedStyleSheets)
{
    ui.setupUi(&window);
    installAnimatedFrame(ui.centralWidget);

    // The wiring gives the buttons skins of its own; keep the form's sheets so
    // that they can be put back once it has run.
    const auto buttons = window.findChildren<QAbstractButton *>(QString());
    for (QAbstractButton *button : buttons)
        recordedStyleSheets.insert(button, button->styleSheet());

    wireDemoBehaviour(&window, &ui, QStringLiteral("#e6d9d3"));

    // The cursors and tool tips of the wiring stay; its skins give way to the form's sheets.
    for (auto it = recordedStyleSheets.cbegin(); it != recordedStyleSheets.cend(); ++it) {
        if (!it.value().isEmpty())
            it.key()->setStyleSheet(it.value());
    }

    // The button pauses and resumes the running update run from here on; the
    // restart that the wiring bound to it goes.
    QObject::disconnect(ui.btnStartStop, &QAbstractButton::clicked, nullptr, nullptr);
    ui.btnStartStop->setText(QStringLiteral("Dừng Lại"));
    Ui_Updater *form = &ui;
    QWidget *mainWindow = &window;
    QObject::connect(ui.btnStartStop, &QAbstractButton::clicked, [form, mainWindow] { toggleDemoRun(form, mainWindow); });

    applyNewsStyle(ui.webView);
    ui.webView->setHtml(newsPage2(), QUrl());

    ui.rbtnResolution1024->setChecked(true);
    window.setWindowIcon(QIcon(QStringLiteral(":/theme/icon.png")));
    window.setWindowTitle(QStringLiteral("Corvane — Ilvarth · Preview"));
}

ScriptedMode scriptedModeFor(const QStringList &arguments)
{
    if (arguments.contains(QStringLiteral("--verify"), Qt::CaseSensitive))
        return ScriptedMode::Verify;
    if (arguments.contains(QStringLiteral("--snapshot"), Qt::CaseSensitive))
        return ScriptedMode::Snapshot;
    return ScriptedMode::None;
}

void armScriptedMode(DemoWindow &window, Ui_Updater &ui, ScriptedMode mode)
{
    DemoWindow *const windowPointer = &window;
    Ui_Updater *const form = &ui;
    switch (mode) {
    case ScriptedMode::Verify:
        QTimer::singleShot(350, &window, [windowPointer, form] { runVerification(windowPointer, form); });
        break;
    case ScriptedMode::Snapshot:
        QTimer::singleShot(450, &window, [windowPointer, form] { takeSnapshot(windowPointer, form); });
        break;
    case ScriptedMode::None:
        break;
    }
}

std::optional<int> unfinishedRunExitCode(const QStringList &arguments)
{
    if (scriptedModeFor(arguments) != ScriptedMode::None)
        return 1;
    if (reviewRequested(arguments))
        return 4;
    return std::nullopt;
}

int programExitCode(const QWidget &window, const QStringList &arguments, int loopResult)
{
    if (const std::optional<int> finished = finishedScriptedModeCode(&window))
        return *finished;
    // A closed window ends the loop with 0; for a scripted run that is cut
    // short, that would report the missing files as success.
    return unfinishedRunExitCode(arguments).value_or(loopResult);
}

namespace {

int exitCodeAfterLoop(const QWidget &window, const QStringList &arguments, int loopResult)
{
    if (!finishedScriptedModeCode(&window) && unfinishedRunExitCode(arguments))
        tellProblem(QStringLiteral("the window was closed before the scripted run had finished"));
    return programExitCode(window, arguments, loopResult);
}

} // namespace

int runLauncher(DemoWindow &window, Ui_Updater &ui, const QStringList &arguments)
{
    const ScriptedMode mode = scriptedModeFor(arguments);
    // The run may be cut short from the moment the window shows: an earlier
    // report must not be left to claim success.
    if (mode == ScriptedMode::Verify)
        discardEarlierVerificationReport();

    window.show();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // A window closed while it came up ends the program as any closed window
    // does; the event loop, not yet running, would never hear of it.
    if (window.isHidden())
        return exitCodeAfterLoop(window, arguments, 0);
    armScriptedMode(window, ui, mode);

    const int loopResult = QCoreApplication::exec();
    return exitCodeAfterLoop(window, arguments, loopResult);
}
