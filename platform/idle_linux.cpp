// Time since the last keyboard or mouse input, from the X screen-saver
// extension. Without an X display the user counts as active.
#include "platform/platform.h"

#include <chrono>
#include <cstdlib>
#include <mutex>

// After the standard headers: Xlib defines short macro names (Bool, Status).
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace platform {

namespace {

std::mutex idle_lock;
Display* display = nullptr;
bool broken = false;
std::chrono::steady_clock::time_point next_try{};

// When the X server goes away, Xlib's default handlers end the whole
// process. This program opens no other X connection, so the process-wide
// handler may simply return; the per-connection one marks ours as lost.
int ignore_io_error(Display*) { return 0; }
void on_connection_lost(Display*, void*) { broken = true; }

// The display, opened once and kept; after a failure the next attempt waits
// a while. The caller holds idle_lock.
Display* open_display() {
  if (display) return display;
  auto now = std::chrono::steady_clock::now();
  if (now < next_try) return nullptr;
  next_try = now + std::chrono::seconds(30);
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  int ev = 0, err = 0;
  if (!XScreenSaverQueryExtension(d, &ev, &err)) {
    XCloseDisplay(d);
    return nullptr;
  }
  XSetIOErrorHandler(ignore_io_error);
  XSetIOErrorExitHandler(d, on_connection_lost, nullptr);
  broken = false;
  display = d;
  return display;
}

}  // namespace

double idle_seconds() {
  std::lock_guard lk(idle_lock);
  Display* d = open_display();
  if (!d) return 0;
  XScreenSaverInfo info{};
  Status ok = XScreenSaverQueryInfo(d, DefaultRootWindow(d), &info);
  if (broken) {
    // The connection is gone; a dead display cannot be closed safely, so it
    // is left behind and a new one is opened on a later call.
    display = nullptr;
    return 0;
  }
  if (!ok) return 0;
  return static_cast<double>(info.idle) / 1000.0;
}

}  // namespace platform
