// Stand-ins for the desktop's notification service and notification area
// (the StatusNotifierWatcher) on a test's session bus. They record what the
// program asks of them and can click like a user would.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vyr::test {

struct Notification {
  unsigned id = 0;
  std::string app, icon, summary, body;
  std::vector<std::string> actions;
  int timeout = 0;
};

class DesktopBus {
 public:
  DesktopBus();
  ~DesktopBus();
  // Connects to `address` and takes the two service names. Empty on success,
  // otherwise the reason.
  std::string start(const std::string& address);

  std::vector<Notification> notifications();
  // The user clicks a notification.
  void click_notification(unsigned id);

  // The notification area turns down the next `n` icons that register.
  void refuse_registrations(int n);
  // How many times an icon asked to register, turned down or not.
  int registrations();

  // The registered tray icon's bus name and object path, once registered.
  std::optional<std::pair<std::string, std::string>> item();
  // A string property of the tray icon (Status, Title, IconName, ...).
  std::optional<std::string> item_property(const std::string& name);
  // Labels of the icon's menu entries, in order.
  std::vector<std::string> menu_labels();
  // The user chooses a menu entry.
  bool menu_click(const std::string& label);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vyr::test
