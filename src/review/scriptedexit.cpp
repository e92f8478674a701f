#include "review/scriptedexit.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

#include <cstdio>

namespace {

// Kept on the window: the run it tells of belongs to that window.
const char *const FinishedCodeProperty = "corvaneScriptedExitCode";

} // namespace

void finishScriptedMode(QWidget *window, int exitCode)
{
    if (!window->property(FinishedCodeProperty).isValid())
        window->setProperty(FinishedCodeProperty, exitCode);
    QCoreApplication::exit(exitCode);
}

void failScriptedMode(QWidget *window, int exitCode, const QString &problem)
{
    if (!finishedScriptedModeCode(window))
        tellProblem(problem);
    finishScriptedMode(window, exitCode);
}

void tellProblem(const QString &problem)
{
    std::fprintf(stderr, "corvane-launcher: %s\n", problem.toLocal8Bit().constData());
    std::fflush(stderr);
}

std::optional<int> finishedScriptedModeCode(const QWidget *window)
{
    const QVariant code = window->property(FinishedCodeProperty);
    if (!code.isValid())
        return std::nullopt;
    return code.toInt();
}
