#include "app/startup.h"
#include "launcher/demowindow.h"
#include "ui_updater.h"

#include <QApplication>
#include <QFontDatabase>

int main(int argc, char *argv[])
{
    // Every control sits at a fixed pixel place over a painted skin.
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling, true);
    QApplication application(argc, argv);

    // The style sheets ask for bold Tahoma; when this fails the system's fonts serve.
    QFontDatabase::addApplicationFont(QStringLiteral(":/data/Res/UI_TALVERIN_NET/TAHOMABD.TTF"));
    // On a system without any font Qt's default font names no family, and Qt
    // WebKit crashes on the first text it lays out; the compiled-in face serves.
    if (QApplication::font().family().isEmpty())
        QApplication::setFont(QFont(QStringLiteral("Tahoma")));

    DemoWindow window;
    Ui_Updater ui;
    ButtonStyleSheets recordedStyleSheets;
    buildLauncherWindow(window, ui, recordedStyleSheets);

    window.show();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    armScriptedMode(window, ui, scriptedModeFor(QCoreApplication::arguments()));

    const int loopResult = application.exec();
    return programExitCode(window, QCoreApplication::arguments(), loopResult);
}
