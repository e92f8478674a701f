/*
 * Ends a scripted run and fixes its exit code. The first call to finish stores its code as a
 * dynamic property on the window, and later calls leave that value alone. Failing goes through the
 * same finish, after a one-line message on standard error that depends on the property still being
 * unset.
 */
#include "review/scriptedexit.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

#include <cstdio>

namespace {

// Kept on the window: the run it tells of belongs to that window.
const char *const FinishedCodeProperty = "corvaneScriptedExitCode";

QString escapedCharacter(QChar character)
{
    switch (character.unicode()) {
    case '\n':
        return QStringLiteral("\\n");
    case '\r':
        return QStringLiteral("\\r");
    case '\t':
        return QStringLiteral("\\t");
    default:
        break;
    }
    if (character.unicode() < 0x100)
        return QStringLiteral("\\x%1").arg(character.unicode(), 2, 16, QLatin1Char('0'));
    return QStringLiteral("\\u%1").arg(character.unicode(), 4, 16, QLatin1Char('0'));
}

} // namespace

void finishScriptedMode(QWidget *window, int exitCode)
{
    if (!window->property(FinishedCodeProperty).isValid())
        window->setProperty(FinishedCodeProperty, exitCode);
    // Runs on later calls too, so the event loop may return a later code while the property keeps
    // the first.
    QCoreApplication::exit(exitCode);
}

void failScriptedMode(QWidget *window, int exitCode, const QString &problem)
{
    // Must come before the finish below, which sets the property and would silence every message.
    if (!finishedScriptedModeCode(window))
        tellProblem(problem);
    finishScriptedMode(window, exitCode);
}

QString oneLine(const QString &text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar character : text) {
        const QChar::Category category = character.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            line += escapedCharacter(character);
        else
            line += character;
    }
    return line;
}

void tellProblem(const QString &problem)
{
    std::fprintf(stderr, "corvane-launcher: %s\n", oneLine(problem).toLocal8Bit().constData());
    std::fflush(stderr);
}

std::optional<int> finishedScriptedModeCode(const QWidget *window)
{
    const QVariant code = window->property(FinishedCodeProperty);
    if (!code.isValid())
        return std::nullopt;
    return code.toInt();
}
