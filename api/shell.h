// What the local API asks of the desktop shell: bring the window forward,
// show or hide the tray icon, show a desktop notification. Start-up installs
// the real ones before the server answers; until then, and in tests that
// install none, each does nothing.
#pragma once

#include <functional>
#include <string>

namespace vyr {

struct Shell {
  std::function<void()> show;
  std::function<void(bool on)> tray_visible;
  std::function<void(const std::string& title, const std::string& body)> notify;
};

void install_shell(Shell s);
const Shell& shell();

}  // namespace vyr
