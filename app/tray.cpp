/*
 * Runs the tray icon, its menu, desktop notifications and the way out through "Quit". Until
 * _start_tray has succeeded, showing the icon and notifying do nothing, so callers need not check
 * for a tray. Quitting runs the registered tasks first, then removes the icon and closes the
 * overlay, guide and main windows.
 */
#include "app/tray.h"

#include <mutex>
#include <thread>
#include <vector>

#include "api/handler.h"
#include "app/window.h"
#include "library/prefs.h"
#include "library/text.h"
#include "overlay/windows.h"
#include "platform/tray.h"
#include "platform/ui.h"

namespace vyr {

TrayState TRAY;

namespace {
std::mutex QUIT_LOCK;
std::vector<std::function<void()>> QUIT_TASKS;

std::string cut(const std::string& s, size_t max_chars) {
  // The limit counts code points, so the cut never leaves half a UTF-8 sequence.
  std::u32string cps = utf8_decode(s);
  if (cps.size() <= max_chars) return s;
  cps.resize(max_chars);
  return utf8_encode(cps);
}
}  // namespace

bool _tray_enabled() { return setting_on("tray"); }
bool _desktop_notify_enabled() { return setting_on("desktopNotify"); }

void _start_tray() {
  if (TRAY.started) return;
  platform::TraySpec spec;
  spec.id = "vyr-library";
  spec.title = "VYR Library";
  {
    std::lock_guard lk(HANDLER.lock);
    spec.icon_png = HANDLER.icon_png;
  }
  spec.menu = {{"Open VYR Library", [] { show_main_window(); }}, {"Quit", [] { tray_quit(); }}};
  // Either setting alone is enough to show the icon at the start.
  spec.visible = _tray_enabled() || _desktop_notify_enabled();
  spec.hosted = [](bool hosted) { TRAY.hosted = hosted; };
  // `started` is set only on success, so after a failure a later call tries again.
  if (platform::tray_create(spec)) TRAY.started = true;
}

bool tray_exists() { return TRAY.started && TRAY.hosted; }

void tray_set_visible(bool on) {
  if (TRAY.started) platform::tray_show(on);
}

std::pair<std::string, std::string> notification_text(const std::string& title, const std::string& text) {
  return {cut(title.empty() ? "VYR Library" : title, NOTIFY_TITLE_MAX), cut(text, NOTIFY_TEXT_MAX)};
}

void desktop_notify(const std::string& title, const std::string& text) {
  if (!TRAY.started) return;
  auto [t, b] = notification_text(title, text);
  // This brings the icon back even when tray_set_visible had hidden it.
  platform::tray_show(true);
  platform::notification_show(t, b, NOTIFY_TIMEOUT_MS, [] { show_main_window(); });
}

void on_tray_quit(std::function<void()> task) {
  std::lock_guard lk(QUIT_LOCK);
  QUIT_TASKS.push_back(std::move(task));
}

void tray_quit() {
  // exchange() returns the old value, so only the first call goes on and a second click on "Quit"
  // does nothing.
  if (TRAY.quit.exchange(true)) return;
  std::thread([] {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lk(QUIT_LOCK);
      // The tasks are copied and run without the lock, so a slow one does not block on_tray_quit.
      tasks = QUIT_TASKS;
    }
    for (auto& t : tasks) {
      // An exception leaving this thread would end the whole program. Caught here, it costs one
      // task and the remaining steps still run.
      try {
        t();
      } catch (...) {
      }
    }
    platform::tray_destroy();
    // Taking the handle and storing 0 is one atomic step, so two threads doing this cannot both
    // get the same window.
    platform::window_destroy(OVERLAY_WIN.exchange(0));
    platform::window_destroy(GUIDE_WIN.exchange(0));
    close_main_window();
  }).detach();
}

}  // namespace vyr
