#include "library/discovery.h"

#include <algorithm>
#include <filesystem>

#include "library/paths.h"
#include "library/store.h"
#include "platform/platform.h"

namespace vyr {

namespace fs = std::filesystem;

std::vector<std::string> library_roots() {
  std::vector<std::string> roots{BASE_DIR.string()};
  std::vector<std::string> ids{platform::path_identity(BASE_DIR)};
  json extra;
  {
    std::lock_guard lk(CONFIG_LOCK);
    const json& prefs = CONFIG.contains("_prefs") ? CONFIG["_prefs"] : json();
    if (prefs.is_object() && prefs.contains("libraries")) extra = prefs["libraries"];
  }
  if (!extra.is_array()) return roots;
  for (const auto& e : extra) {
    if (!e.is_string()) continue;
    std::string p = e.get<std::string>();
    std::error_code ec;
    if (p.empty() || !fs::is_directory(p, ec)) continue;
    std::string id = platform::path_identity(p);
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
    ids.push_back(id);
    roots.push_back(p);
  }
  return roots;
}

std::pair<GameList, ShotPool> discover_games() { return {}; }

}  // namespace vyr
