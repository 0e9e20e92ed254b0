// The native window is not available in this build: hosting a web view on
// Windows takes the WebView2 SDK. ui_start() answers false, and the program
// shows its page in the Edge app window instead. Every window call then
// answers as for a window that does not exist.
#include "platform/ui.h"

#include "platform/util_win32.h"

namespace platform {

bool ui_start(const UiOptions&) { return false; }
void ui_run() {}
void ui_quit() {}
bool ui_post(std::function<void()>) { return false; }
bool ui_call(std::function<void()>, double) { return false; }
bool ui_running() { return false; }

std::optional<Rect> virtual_desktop() {
  Rect r{::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN),
         ::GetSystemMetrics(SM_CXVIRTUALSCREEN), ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  if (r.w <= 0 || r.h <= 0) return std::nullopt;
  return r;
}

std::optional<Rect> primary_screen() {
  Rect r{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  if (r.w <= 0 || r.h <= 0) return std::nullopt;
  return r;
}

WindowId window_create(const WindowSpec&, WindowEvents) { return 0; }
bool window_show(WindowId) { return false; }
bool window_hide(WindowId) { return false; }
bool window_present(WindowId) { return false; }
bool window_destroy(WindowId) { return false; }
bool window_move(WindowId, int, int) { return false; }
bool window_resize(WindowId, int, int) { return false; }
bool window_fit_monitor(WindowId, std::optional<std::pair<int, int>>) { return false; }
bool window_set_opacity(WindowId, double) { return false; }
bool window_load_url(WindowId, const std::string&) { return false; }
bool window_run_script(WindowId, const std::string&, std::function<void(std::optional<std::string>)>) {
  return false;
}

}  // namespace platform
