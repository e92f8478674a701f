#include "app/startup.h"

#include "launcher/demowindow.h"
#include "review/snapshot.h"
#include "review/verification.h"
#include "ui_updater.h"

#include <QAbstractButton>
#include <QIcon>
#include <QTimer>

void buildLauncherWindow(DemoWindow &window, Ui_Updater &ui, ButtonStyleSheets &recordedStyleSheets)
{
    ui.setupUi(&window);

    // The wiring gives the buttons skins of its own; keep the form's sheets so
    // that they can be put back once it has run.
    const auto buttons = window.findChildren<QAbstractButton *>(QString());
    for (QAbstractButton *button : buttons)
        recordedStyleSheets.insert(button, button->styleSheet());

    for (auto it = recordedStyleSheets.cbegin(); it != recordedStyleSheets.cend(); ++it) {
        if (!it.value().isEmpty())
            it.key()->setStyleSheet(it.value());
    }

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
