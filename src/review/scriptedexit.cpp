#include "review/scriptedexit.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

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

std::optional<int> finishedScriptedModeCode(const QWidget *window)
{
    const QVariant code = window->property(FinishedCodeProperty);
    if (!code.isValid())
        return std::nullopt;
    return code.toInt();
}
