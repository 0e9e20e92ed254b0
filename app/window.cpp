#include "app/window.h"

#include <mutex>

#include "library/paths.h"
#include "platform/platform.h"

namespace vyr {

namespace {
std::mutex WINDOW_LOCK;
std::string WINDOW_URL;
}  // namespace

bool run_native_window(const std::string&) { return false; }

std::string find_edge() { return platform::find_app_browser(); }

void open_edge(const std::string& url) {
  std::string browser = find_edge();
  if (!browser.empty()) {
    std::string profile = (platform::temp_dir() / EDGE_PROFILE_MARKER).string();
    std::vector<std::string> argv = {browser, "--app=" + url, "--user-data-dir=" + profile, "--window-size=1360,900",
                                     "--window-position=80,50", "--no-first-run", "--no-default-browser-check"};
    for (auto& a : platform::app_browser_extra_args()) argv.push_back(a);
    if (platform::spawn_detached(argv)) return;
  }
  platform::shell_open(url);
}

void set_fallback_url(const std::string& url) {
  std::lock_guard lk(WINDOW_LOCK);
  WINDOW_URL = url;
}

void show_main_window() {
  std::string url;
  {
    std::lock_guard lk(WINDOW_LOCK);
    url = WINDOW_URL;
  }
  if (!url.empty()) open_edge(url);
}

}  // namespace vyr
