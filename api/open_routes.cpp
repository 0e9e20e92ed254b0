// /extopen and /openfolder: hand a game's web page or folder to the desktop.
#include <cctype>
#include <filesystem>
#include <shared_mutex>

#include "api/edit_routes.h"
#include "library/text.h"
#include "platform/browser.h"
#include "platform/platform.h"

namespace vyr {

namespace fs = std::filesystem;

DesktopOpeners DESKTOP_OPEN = {platform::shell_open, platform::open_in_browser};

namespace {

// Percent-encoding for a query value (spaces as "+").
std::string query_encode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool is_web_address(const std::string& s) {
  std::string head = ascii_lower(s.substr(0, 8));
  return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

}  // namespace

Reply route_extopen(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  if (!g) return text(400, "bad index");
  std::string link, name;
  {
    std::shared_lock lk(RECORDS_LOCK);
    link = g->link;
    name = g->name;
  }
  // Only web addresses go to the opener: anything else (a file path, another
  // scheme written into the config by hand) could make it run a program.
  const std::string url =
      is_web_address(link) ? link : "https://www.google.com/search?q=" + query_encode(name + " f95zone");
  if (DESKTOP_OPEN.open(url) || DESKTOP_OPEN.browser(url)) return ok();
  return text(500, "No program could open " + url);
}

Reply route_openfolder(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  if (!g) return ok();
  std::string folder;
  {
    std::shared_lock lk(RECORDS_LOCK);
    folder = g->folder;
  }
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return ok();
  // An absolute path can never be taken for an option of the opener.
  fs::path abs = fs::absolute(folder, ec);
  if (!ec) DESKTOP_OPEN.open(abs.string());
  return ok();
}

}  // namespace vyr
