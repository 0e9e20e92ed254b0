// The desktop calls of ui.h and tray.h, forwarded to vyr-desktop.so. The
// module (and with it GTK, WebKitGTK, the appindicator and libnotify) is
// loaded the first time the window loop starts; before that, and when it
// cannot be loaded, every call answers as it does when there is no display:
// nothing started, nothing shown.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <mutex>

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

void ui_run() {
  if (auto a = api()) a->ui_run();
}
void ui_quit() {
  if (auto a = api()) a->ui_quit();
}
bool ui_post(std::function<void()> fn) {
  auto a = api();
  return a && a->ui_post(std::move(fn));
}
bool ui_call(std::function<void()> fn, double timeout) {
  auto a = api();
  return a && a->ui_call(std::move(fn), timeout);
}
bool ui_running() {
  auto a = api();
  return a && a->ui_running();
}
std::optional<Rect> virtual_desktop() {
  auto a = api();
  return a ? a->virtual_desktop() : std::nullopt;
}
std::optional<Rect> primary_screen() {
  auto a = api();
  return a ? a->primary_screen() : std::nullopt;
}

WindowId window_create(const WindowSpec& spec, WindowEvents events) {
  auto a = api();
  return a ? a->window_create(spec, std::move(events)) : 0;
}
bool window_show(WindowId id) {
  auto a = api();
  return a && a->window_show(id);
}
bool window_hide(WindowId id) {
  auto a = api();
  return a && a->window_hide(id);
}
bool window_present(WindowId id) {
  auto a = api();
  return a && a->window_present(id);
}
bool window_destroy(WindowId id) {
  auto a = api();
  return a && a->window_destroy(id);
}
bool window_move(WindowId id, int x, int y) {
  auto a = api();
  return a && a->window_move(id, x, y);
}
bool window_resize(WindowId id, int w, int h) {
  auto a = api();
  return a && a->window_resize(id, w, h);
}
bool window_fit_monitor(WindowId id, std::optional<std::pair<int, int>> near) {
  auto a = api();
  return a && a->window_fit_monitor(id, near);
}
bool window_set_opacity(WindowId id, double opacity) {
  auto a = api();
  return a && a->window_set_opacity(id, opacity);
}
bool window_load_url(WindowId id, const std::string& url) {
  auto a = api();
  return a && a->window_load_url(id, url);
}
bool window_run_script(WindowId id, const std::string& script,
                       std::function<void(std::optional<std::string>)> done) {
  auto a = api();
  return a && a->window_run_script(id, script, std::move(done));
}

bool tray_create(const TraySpec& spec) {
  auto a = api();
  return a && a->tray_create(spec);
}
void tray_show(bool visible) {
  if (auto a = api()) a->tray_show(visible);
}
void tray_destroy() {
  if (auto a = api()) a->tray_destroy();
}
void notification_show(const std::string& title, const std::string& body, int timeout_ms,
                       std::function<void()> clicked) {
  if (auto a = api()) a->notification_show(title, body, timeout_ms, std::move(clicked));
}

}  // namespace platform
