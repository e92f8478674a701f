#include "launcherprocess.h"

QString launcherPath()
{
    return QStringLiteral(CORVANE_LAUNCHER_PATH);
}

namespace {

QProcessEnvironment baseEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("VEXDOCS_REVIEW_OUTPUT"));
    return environment;
}

} // namespace

QProcessEnvironment offscreenEnvironment()
{
    QProcessEnvironment environment = baseEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

QProcessEnvironment xcbEnvironment(const QString &display)
{
    QProcessEnvironment environment = baseEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    return environment;
}

void startLauncher(QProcess &process, const QStringList &arguments, const QProcessEnvironment &environment,
                   const QString &workingDirectory)
{
    process.setProgram(launcherPath());
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
}
