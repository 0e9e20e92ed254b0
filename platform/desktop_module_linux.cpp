// The entry point of vyr-desktop.so. Everything else in the module is built
// with hidden visibility, so its platform:: functions never meet the
// program's forwarding functions of the same names.
#include "platform/desktop_api_linux.h"
#include "platform/platform.h"

namespace platform {

namespace {
const desktop::Host* HOST = nullptr;
}  // namespace

// The window code opens outside links in the browser through the program.
bool shell_open(const std::string& target) { return HOST && HOST->shell_open && HOST->shell_open(target); }

}  // namespace platform

extern "C" __attribute__((visibility("default"))) const platform::desktop::Api* vyr_desktop_api(
    int version, const platform::desktop::Host* host) {
  using namespace platform;
  static const desktop::Api api = {
      desktop::kApiVersion, sizeof(desktop::Api),
      ui_start,            ui_run,          ui_quit,          ui_post,           ui_call,
      ui_running,          virtual_desktop, primary_screen,   window_create,     window_show,
      window_hide,         window_present,  window_destroy,   window_move,       window_resize,
      window_fit_monitor,  window_set_opacity, window_load_url, window_run_script, tray_create,
      tray_show,           tray_destroy,    notification_show,
  };
  if (version != desktop::kApiVersion || !host) return nullptr;
  HOST = host;
  return &api;
}
