#include "library/inherit.h"

#include <unordered_map>
#include <unordered_set>

#include "library/names.h"
#include "library/paths.h"
#include "library/record_config.h"
#include "library/store.h"
#include "library/text.h"
#include "library/walkthroughs.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace vyr {

namespace fs = std::filesystem;

void _backup_config() {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(PRE_UPDATE_PATH, ec))) return;
  if (!fs::is_regular_file(CONFIG_PATH, ec)) return;
  // The copy must hold the edits a journal keeps beside the file.
  if (!fold_config_journal_locked()) return;
  // Copied under a temporary name first: a backup that is made only once
  // must never be left half-written.
  fs::path tmp = PRE_UPDATE_PATH;
  tmp += ".tmp";
  fs::copy_file(CONFIG_PATH, tmp, fs::copy_options::overwrite_existing, ec);
  if (!ec) {
    platform::copy_file_times(CONFIG_PATH, tmp);
    fs::rename(tmp, PRE_UPDATE_PATH, ec);
  }
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return;
  }
  platform::hide_path(PRE_UPDATE_PATH);
}

// The last component of a folder path (its name as found on disk).
static std::string_view folder_name(std::string_view folder) {
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == static_cast<char>(fs::path::preferred_separator)))
    folder.remove_suffix(1);
  size_t cut = folder.find_last_of(fs::path::preferred_separator == '/' ? "/" : "/\\");
  return cut == std::string_view::npos ? folder : folder.substr(cut + 1);
}

namespace {
struct Orphan {
  std::string key;
  double playtime;
  bool consumed = false;
};
}  // namespace

void inherit_config(const GameList& games, const std::function<std::string(size_t)>& title_key) {
  std::lock_guard lk(CONFIG_LOCK);
  if (!CONFIG.is_object()) return;

  std::unordered_set<std::string_view> found;  // views of the records' keys
  found.reserve(games.size());
  for (const auto& g : games) found.insert(g->key);

  // Entries whose folder is gone, by title, in config order.
  std::unordered_set<std::string> has_entry;
  std::unordered_map<std::string, std::vector<Orphan>> orphans;
  for (const auto& [k, v] : CONFIG.items()) {
    if (is_special_key(k) || !v.is_object()) continue;
    has_entry.insert(k);
    if (!found.count(k)) orphans[stable_key(k)].push_back({k, num_or(v, "playtime", 0)});
  }
  if (orphans.empty()) return;

  // Records that share a key (same folder name in two roots) share the entry.
  std::unordered_map<std::string, std::vector<GameRecord*>> by_key;
  auto records_of = [&](const std::string& key) -> const std::vector<GameRecord*>& {
    if (by_key.empty())
      for (const auto& g : games) by_key[g->key].push_back(g.get());
    return by_key[key];
  };

  bool moved = false;
  for (size_t i = 0; i < games.size(); ++i) {
    const auto& g = games[i];
    // A folder named like a special section ("_prefs") must never have an
    // entry stored over that section.
    if (g->archived || has_entry.count(g->key) || is_special_key(g->key)) continue;
    std::string title = title_key ? title_key(i) : std::string();
    if (title.empty()) title = stable_key(folder_name(g->folder));
    auto group = orphans.find(title);
    if (group == orphans.end()) continue;
    Orphan* best = nullptr;
    for (auto& o : group->second)
      if (!o.consumed && (!best || o.playtime > best->playtime)) best = &o;
    if (!best) continue;
    best->consumed = true;

    json entry = CONFIG[best->key];
    std::string previous = str_or(entry, "seen_version");
    if (previous.empty()) previous = parse_version(best->key);
    entry.erase("urm");  // those mods were installed into the old folder
    entry.erase("unren");
    if (previous.empty()) entry.erase("seen_version");
    else entry["seen_version"] = previous;

    // Not published yet, so the records are filled without RECORDS_LOCK.
    // Each still holds its automatic executable and finished-folder flag.
    for (GameRecord* r : records_of(g->key)) {
      fill_folder_fields(*r, entry, r->exe, r->completed);
      r->updated = !r->version.empty() && !previous.empty() && r->version != previous;
    }

    if (!moved) _backup_config();
    CONFIG[g->key] = std::move(entry);
    CONFIG.erase(best->key);
    mark_config_changed(g->key);
    mark_config_changed(best->key);
    has_entry.insert(g->key);
    move_walkthrough_locked(best->key, g->key);
    moved = true;
  }
  if (moved) save_config();
}

}  // namespace vyr
