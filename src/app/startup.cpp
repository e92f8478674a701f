#include "app/startup.h"

#include "launcher/corvaneframe.h"
#include "launcher/demowindow.h"
#include "ui_updater.h"

#include <QAbstractButton>
#include <QIcon>

void buildLauncherWindow(DemoWindow &window, Ui_Updater &ui, ButtonStyleSheets &recordedStyleSheets)
{
    ui.setupUi(&window);
    installAnimatedFrame(ui.centralWidget);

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
