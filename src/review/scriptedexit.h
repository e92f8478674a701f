#ifndef SCRIPTEDEXIT_H
#define SCRIPTEDEXIT_H

#include <optional>

class QString;
class QWidget;

// Ends the program on behalf of a scripted mode that has finished its work on
// the window. The first mode to finish decides the program's exit code, however
// the event loop comes to an end afterwards (a close of the window in the same
// round of events included).
void finishScriptedMode(QWidget *window, int exitCode);

// Ends the program on behalf of a scripted mode that failed with the code, and
// says why on standard error, unless another mode has decided the exit code
// already.
void failScriptedMode(QWidget *window, int exitCode, const QString &problem);

// The text on one line, as a terminal shows it: control characters and line
// and paragraph separators (from a folder's or file's name) are written as
// escapes, "\n" for a line break; everything else stays as it is.
QString oneLine(const QString &text);

// Writes one line to standard error: the program's name and the problem,
// through oneLine.
void tellProblem(const QString &problem);

// The code with which the first scripted mode to finish on the window ended;
// empty while none has finished.
std::optional<int> finishedScriptedModeCode(const QWidget *window);

#endif // SCRIPTEDEXIT_H
