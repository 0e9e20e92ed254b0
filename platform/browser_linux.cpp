#include "platform/browser.h"

#include "platform/platform.h"

namespace platform {

bool open_in_browser(const std::string& url) {
  // Debian's names for "the user's default browser", most specific first.
  for (const char* prog : {"x-www-browser", "sensible-browser"})
    if (spawn_detached({prog, url})) return true;
  return false;
}

}  // namespace platform
