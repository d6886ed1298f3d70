#pragma once
// Control + C in the console: the event loop ends and the run logs that the
// user stopped it.
#include <functional>

namespace mirvalto::platform {

// Calls `on_interrupt` on the UI thread after SIGINT (or SIGTERM).
void install_console_interrupt(std::function<void()> on_interrupt);
// True once an interrupt arrived (also before the event loop ran).
bool console_interrupted();

}  // namespace mirvalto::platform
