#ifndef APPEXIT_H
#define APPEXIT_H

#include <functional>

// Runs the application's event loop, as the program's main does, with the start
// function called from inside it, until something asks the application to exit;
// gives back the code it exited with. Gives up with -1 after the time limit, so a
// mode that never ends fails the test instead of hanging it.
int runUntilExit(const std::function<void()> &start, int timeLimitMs = 60000);

#endif // APPEXIT_H
