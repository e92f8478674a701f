#ifndef CEILINGS_H
#define CEILINGS_H

// How long a test waits for something that happens on its own (what another
// process does, a timer firing, a page loading) before it calls the wait a
// failure. These are ceilings for a shared, busy machine and a
// sanitizer build, not expectations: every wait ends the moment what it waits
// for happens, so an idle machine never waits them out.
namespace Ceiling {

// A scripted run of the launcher, from its start to its exit.
constexpr int Run = 180000;
// One step that another process takes on its own: a window mapped, a click
// answered, the screen changed, an exit after the window was closed, an X
// server ready.
constexpr int Step = 60000;

} // namespace Ceiling

#endif // CEILINGS_H
