#include "app/startup.h"
#include "launcher/demowindow.h"
#include "ui_updater.h"

#include <QApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char *argv[])
{
    // A write past the shell's file-size limit then fails like any other
    // write, and the scripted run says so, instead of the signal ending the
    // program with a file cut off. Before anything, as the libraries write caches.
    std::signal(SIGXFSZ, SIG_IGN);

    const std::unique_ptr<QApplication> application = createApplication(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (!platformHasFonts()) {
        std::fprintf(stderr, "corvane-launcher: the platform \"%s\" offers no fonts; the window cannot show its texts\n",
                     qPrintable(QGuiApplication::platformName()));
        return unfinishedRunExitCode(arguments).value_or(1);
    }

    DemoWindow window;
    Ui_Updater ui;
    ButtonStyleSheets recordedStyleSheets;
    buildLauncherWindow(window, ui, recordedStyleSheets);

    return runLauncher(window, ui, arguments);
}
