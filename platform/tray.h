// The notification-area icon with its menu, and desktop notifications. They
// live on the window loop of platform/ui.h: every call may come from any
// thread and is handed to the loop; callbacks run on the loop thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

struct TrayItem {
  std::string label;
  std::function<void()> activate;
};

struct TraySpec {
  std::string id;           // stable name of the icon for the desktop
  std::string title;        // tooltip or title the desktop shows
  std::string icon_png;     // the picture
  std::vector<TrayItem> menu;
  bool visible = false;
  // Told on the loop thread whenever the desktop starts or stops showing
  // notification-area icons, and once after creation.
  std::function<void(bool hosted)> hosted;
};

// Creates the icon. False when the desktop offers no notification area
// support at all. Loop thread.
bool tray_create(const TraySpec& spec);
void tray_show(bool visible);
void tray_destroy();

// Shows a desktop notification with the information icon for `timeout_ms`.
// `clicked` runs when the user clicks it. Failures are dropped.
void notification_show(const std::string& title, const std::string& body, int timeout_ms,
                       std::function<void()> clicked);

}  // namespace platform
