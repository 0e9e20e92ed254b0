#include "platform/stop.h"

#include "platform/util_win32.h"

#include <atomic>
#include <thread>

namespace platform {

namespace {

HANDLE STOP_EVENT = nullptr;  // set when a stop is asked for
HANDLE DONE_EVENT = nullptr;  // set once the stop work has run

// Called by the system on a thread of its own. For Ctrl+C and Ctrl+Break
// answering is enough; for closing the console, logging off and shutting
// down the process ends as soon as this returns, so it waits a while for
// the stop work (which saves what is open) to finish.
BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      ::SetEvent(STOP_EVENT);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      ::SetEvent(STOP_EVENT);
      ::WaitForSingleObject(DONE_EVENT, 4000);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

bool on_stop_request(std::function<void()> fn) {
  static std::atomic<bool> set_up{false};
  if (set_up.exchange(true)) return false;
  STOP_EVENT = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DONE_EVENT = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!STOP_EVENT || !DONE_EVENT || !::SetConsoleCtrlHandler(on_console_event, TRUE)) {
    set_up = false;
    return false;
  }
  std::thread([fn = std::move(fn)] {
    ::WaitForSingleObject(STOP_EVENT, INFINITE);
    fn();
    ::SetEvent(DONE_EVENT);
  }).detach();
  return true;
}

}  // namespace platform
