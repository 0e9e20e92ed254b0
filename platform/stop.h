// Ending the program through its normal way out when the user or the system
// asks it to stop.
#pragma once

#include <functional>

namespace platform {

// Runs `fn` once, on a thread of its own, when the program is asked to stop:
// Ctrl+C or SIGTERM on Linux; Ctrl+C, Ctrl+Break, closing the console,
// logging off or shutting down on Windows. Whichever thread the request
// lands on, `fn` never runs inside a signal handler, so nothing is cut off
// mid-save. False when that could not be set up.
bool on_stop_request(std::function<void()> fn);

}  // namespace platform
