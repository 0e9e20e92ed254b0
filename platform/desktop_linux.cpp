// The desktop calls of ui.h and tray.h, forwarded to vyr-desktop.so. The
// module (and with it GTK, WebKitGTK, the appindicator and libnotify) is
// loaded the first time the window loop starts; before that, and when it
// cannot be loaded, every call answers as it does when there is no display:
// nothing started, nothing shown.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/desktop_api_linux.h"
#include "platform/platform.h"

namespace platform {

namespace {

std::atomic<const desktop::Api*> API{nullptr};

const desktop::Host HOST = {shell_open};

// Why the module is unusable, or "" once it is loaded.
std::string load_module() {
  fs::path file = executable_dir() / desktop::kModuleFile;
  // Kept for the life of the process: the toolkit registers types and
  // threads that cannot be unloaded.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    const char* why = ::dlerror();
    return why ? why : "cannot be opened";
  }
  auto entry = reinterpret_cast<desktop::EntryPoint>(::dlsym(handle, desktop::kEntryPoint));
  const desktop::Api* api = entry ? entry(desktop::kApiVersion, &HOST) : nullptr;
  if (!api || api->version != desktop::kApiVersion || api->size != sizeof(desktop::Api)) {
    ::dlclose(handle);
    return file.string() + " was built for another version of the program";
  }
  API.store(api, std::memory_order_release);
  return {};
}

const desktop::Api* api() { return API.load(std::memory_order_acquire); }

}  // namespace

bool ui_start(const UiOptions& opts) {
  static std::once_flag once;
  std::call_once(once, [] {
    std::string why = load_module();
    if (!why.empty())
      std::fprintf(stderr, "VYR Library: the desktop module is unavailable (%s); no native window\n", why.c_str());
  });
  const desktop::Api* a = api();
  return a && a->ui_start(opts);
}

// Calls the module's `fn` with `args`, or answers `none` while no module
// is loaded.
template <class R, class... P, class... A>
R call_module(R (*desktop::Api::*fn)(P...), R none, A&&... args) {
  const desktop::Api* a = api();
  return a ? (a->*fn)(std::forward<A>(args)...) : none;
}
template <class... P, class... A>
void call_module(void (*desktop::Api::*fn)(P...), A&&... args) {
  if (const desktop::Api* a = api()) (a->*fn)(std::forward<A>(args)...);
}

void ui_run() { call_module(&desktop::Api::ui_run); }
void ui_quit() { call_module(&desktop::Api::ui_quit); }
bool ui_post(std::function<void()> fn) { return call_module(&desktop::Api::ui_post, false, std::move(fn)); }
bool ui_call(std::function<void()> fn, double timeout) {
  return call_module(&desktop::Api::ui_call, false, std::move(fn), timeout);
}
bool ui_running() { return call_module(&desktop::Api::ui_running, false); }
std::optional<Rect> virtual_desktop() {
  return call_module(&desktop::Api::virtual_desktop, std::optional<Rect>());
}
std::optional<Rect> primary_screen() { return call_module(&desktop::Api::primary_screen, std::optional<Rect>()); }

WindowId window_create(const WindowSpec& spec, WindowEvents events) {
  return call_module(&desktop::Api::window_create, WindowId(0), spec, std::move(events));
}
bool window_show(WindowId id) { return call_module(&desktop::Api::window_show, false, id); }
bool window_hide(WindowId id) { return call_module(&desktop::Api::window_hide, false, id); }
bool window_present(WindowId id) { return call_module(&desktop::Api::window_present, false, id); }
bool window_destroy(WindowId id) { return call_module(&desktop::Api::window_destroy, false, id); }
bool window_move(WindowId id, int x, int y) { return call_module(&desktop::Api::window_move, false, id, x, y); }
bool window_resize(WindowId id, int w, int h) { return call_module(&desktop::Api::window_resize, false, id, w, h); }
bool window_fit_monitor(WindowId id, std::optional<std::pair<int, int>> near) {
  return call_module(&desktop::Api::window_fit_monitor, false, id, near);
}
bool window_set_opacity(WindowId id, double opacity) {
  return call_module(&desktop::Api::window_set_opacity, false, id, opacity);
}
bool window_load_url(WindowId id, const std::string& url) {
  return call_module(&desktop::Api::window_load_url, false, id, url);
}
bool window_run_script(WindowId id, const std::string& script,
                       std::function<void(std::optional<std::string>)> done) {
  return call_module(&desktop::Api::window_run_script, false, id, script, std::move(done));
}

bool tray_create(const TraySpec& spec) { return call_module(&desktop::Api::tray_create, false, spec); }
void tray_show(bool visible) { call_module(&desktop::Api::tray_show, visible); }
void tray_destroy() { call_module(&desktop::Api::tray_destroy); }
void notification_show(const std::string& title, const std::string& body, int timeout_ms,
                       std::function<void()> clicked) {
  call_module(&desktop::Api::notification_show, title, body, timeout_ms, std::move(clicked));
}

}  // namespace platform
