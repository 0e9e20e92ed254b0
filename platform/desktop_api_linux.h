// The table of desktop calls (window loop, web-view windows, tray,
// notifications) that the desktop module vyr-desktop.so hands to the program.
// The toolkit libraries behind them (GTK, WebKitGTK, the appindicator,
// libnotify) take tens of megabytes once mapped, so the program loads the
// module only when it first starts the window loop; a server without a window
// never maps them. Not part of the platform interface: ui.h and tray.h are.
#pragma once

#include <string>

#include "platform/tray.h"
#include "platform/ui.h"

namespace platform::desktop {

// Raised whenever the table below changes, so that a program never calls
// into a module built from other sources (a self-update replaces the
// program, not necessarily the module beside it).
inline constexpr int kApiVersion = 1;

inline constexpr const char* kModuleFile = "vyr-desktop.so";
inline constexpr const char* kEntryPoint = "vyr_desktop_api";

// What the module borrows from the program instead of linking it again.
struct Host {
  bool (*shell_open)(const std::string& target);
};

struct Api {
  int version;
  std::size_t size;  // sizeof(Api) of the module, checked with the version
  bool (*ui_start)(const UiOptions&);
  void (*ui_run)();
  void (*ui_quit)();
  bool (*ui_post)(std::function<void()>);
  bool (*ui_call)(std::function<void()>, double);
  bool (*ui_running)();
  std::optional<Rect> (*virtual_desktop)();
  std::optional<Rect> (*primary_screen)();
  WindowId (*window_create)(const WindowSpec&, WindowEvents);
  bool (*window_show)(WindowId);
  bool (*window_hide)(WindowId);
  bool (*window_present)(WindowId);
  bool (*window_destroy)(WindowId);
  bool (*window_move)(WindowId, int, int);
  bool (*window_resize)(WindowId, int, int);
  bool (*window_fit_monitor)(WindowId, std::optional<std::pair<int, int>>);
  bool (*window_set_opacity)(WindowId, double);
  bool (*window_load_url)(WindowId, const std::string&);
  bool (*window_run_script)(WindowId, const std::string&, std::function<void(std::optional<std::string>)>);
  bool (*tray_create)(const TraySpec&);
  void (*tray_show)(bool);
  void (*tray_destroy)();
  void (*notification_show)(const std::string&, const std::string&, int, std::function<void()>);
};

// The module's one exported function: its table, or null when `version` is
// not the one it was built with.
using EntryPoint = const Api* (*)(int version, const Host* host);

}  // namespace platform::desktop
