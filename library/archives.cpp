// Archive files found in the library folders: what they hold (from the file
// list alone) and re-registering those whose config entry was lost.
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "library/analysis.h"
#include "library/discovery.h"
#include "library/name_order.h"
#include "library/names.h"
#include "library/paths.h"
#include "library/store.h"
#include "library/text.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace vyr {

namespace fs = std::filesystem;

static constexpr std::string_view kArchiveExt = ".vyrzip";

static bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

static std::string engine_from_names(const std::string& joined) {
  if (contains(joined, "renpy/")) return "Ren'Py";
  if (contains(joined, "unityplayer.dll") || contains(joined, "_data/")) return "Unity";
  if (contains(joined, "rpg_core.js") || contains(joined, "/www/")) return "RPG Maker";
  if (contains(joined, ".pck")) return "Godot";
  return "";
}

// Helpers, installers and 32-bit twins that are never the game itself.
static bool skipped_exe(const std::string& lower_path) {
  for (const char* bad : {"unins", "crashreport", "notification_helper", "python", "vc_redist", "dxsetup", "-32"})
    if (contains(lower_path, bad)) return true;
  return false;
}

std::pair<std::string, std::string> _peek_archive(const std::string& path) {
  int err = 0;
  // Opening reads the central directory; no member is ever read.
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!za) return {"", ""};
  std::vector<std::string> names;
  zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
    if (!name) continue;
    std::string s(name);
    std::replace(s.begin(), s.end(), '\\', '/');
    names.push_back(std::move(s));
  }
  zip_discard(za);

  std::string joined;
  for (const auto& s : names) {
    if (!joined.empty()) joined += '\n';
    joined += to_lower(s);
  }
  std::string engine = engine_from_names(joined);

  const std::string* best = nullptr;
  size_t best_depth = 0, best_len = 0;
  for (const auto& s : names) {
    std::string low = to_lower(s);
    if (low.size() < 4 || low.compare(low.size() - 4, 4, ".exe") != 0 || skipped_exe(low)) continue;
    size_t depth = static_cast<size_t>(std::count(s.begin(), s.end(), '/'));
    size_t len = utf8_decode(s).size();
    if (!best || depth < best_depth || (depth == best_depth && len < best_len)) {
      best = &s;
      best_depth = depth;
      best_len = len;
    }
  }
  std::string exe = best ? fs::path(*best).make_preferred().string() : "";
  return {exe, engine};
}

namespace {

struct Found {
  std::string key;
  json record;
  std::string folder_name;
};

bool has_archive_suffix(const std::string& name) {
  return name.size() >= kArchiveExt.size() && ascii_lower(name.substr(name.size() - kArchiveExt.size())) == kArchiveExt;
}

}  // namespace

void _adopt_orphan_archives(const GameList& games) {
  std::unordered_set<std::string_view> game_keys;  // views of the records' keys
  game_keys.reserve(games.size());
  for (const auto& g : games) game_keys.insert(g->key);

  // What the config already knows, read under the lock; the folders are
  // listed and the archives opened without it.
  std::vector<std::string> known_zips;
  std::unordered_set<std::string> archived_keys;
  {
    std::lock_guard lk(CONFIG_LOCK);
    if (!CONFIG.is_object()) return;
    for (const auto& [k, v] : CONFIG.items()) {
      if (is_special_key(k) || !v.is_object()) continue;
      auto a = v.find("archived");
      if (a == v.end() || !a->is_object()) continue;
      archived_keys.insert(k);
      std::string zip = str_or(*a, "zip");
      if (!zip.empty()) known_zips.push_back(zip);
    }
  }
  // Paths compare the platform's way; each folder is resolved once.
  std::unordered_map<std::string, std::string> folder_ids;
  auto folder_id = [&](const std::string& folder) -> const std::string& {
    auto it = folder_ids.find(folder);
    if (it == folder_ids.end()) it = folder_ids.emplace(folder, platform::path_identity(folder)).first;
    return it->second;
  };
  std::unordered_set<std::string> known;
  for (const auto& z : known_zips) {
    fs::path p(z);
    known.insert(platform::child_identity(folder_id(p.parent_path().string()), p.filename().string()));
  }

  std::vector<std::pair<std::string, std::string>> places;  // (folder, restore root)
  std::unordered_set<std::string> root_ids;
  for (const auto& r : library_roots()) {
    places.emplace_back(r, r);
    root_ids.insert(folder_id(r));
  }
  std::string adir = archive_dir();
  if (!adir.empty() && !root_ids.count(folder_id(adir))) places.emplace_back(adir, BASE_DIR.string());

  std::vector<Found> found;
  for (const auto& [folder, restore_root] : places) {
    auto items = platform::list_dir(folder);
    if (!items) continue;
    // Of two archives with one name in different case, the first adopted
    // wins. Only the archives are sorted: a library root holds thousands of
    // game folders and few archives.
    std::vector<const platform::DirItem*> archives;
    for (const auto& item : *items)
      if (item.file && has_archive_suffix(item.name)) archives.push_back(&item);
    sort_by_name(archives, [](const platform::DirItem* it) -> const std::string& { return it->name; });
    for (const platform::DirItem* ap : archives) {
      const platform::DirItem& item = *ap;
      const std::string& file = item.name;
      std::string path = join_path(folder, file);
      std::string id = item.link ? platform::path_identity(path) : platform::child_identity(folder_id(folder), file);
      if (known.count(id)) continue;
      std::string folder_name = file.substr(0, file.size() - kArchiveExt.size());
      std::string key = to_lower(folder_name);
      // A bare ".vyrzip" has no name to file it under, and the special
      // sections of the config are not games.
      if (key.empty() || is_special_key(key)) continue;
      if (game_keys.count(key) || archived_keys.count(key)) continue;
      auto [exe, engine] = _peek_archive(path);
      std::error_code ec;
      std::uintmax_t size = fs::file_size(path, ec);
      json rec;
      rec["zip"] = path;
      rec["root"] = restore_root;
      rec["folder_name"] = folder_name;
      rec["exe"] = exe;
      rec["size"] = ec ? 0 : size;
      rec["name"] = "";  // filled below, from the entry when it has a name
      rec["engine"] = engine;
      rec["version"] = parse_version(folder_name);
      rec["hadart"] = false;
      found.push_back({key, std::move(rec), folder_name});
      known.insert(id);
      archived_keys.insert(key);
    }
  }
  if (found.empty()) return;

  std::lock_guard lk(CONFIG_LOCK);
  if (!CONFIG.is_object()) {
    CONFIG = json::object();
    mark_config_changed();
  }
  bool changed = false;
  for (auto& f : found) {
    auto it = CONFIG.find(f.key);
    json entry = it != CONFIG.end() && it->is_object() ? *it : json::object();
    // The config may have changed while the archives were read.
    if (auto a = entry.find("archived"); a != entry.end() && a->is_object()) continue;
    std::string name = str_or(entry, "name");
    f.record["name"] = name.empty() ? pretty_name(f.folder_name, "") : name;
    entry["archived"] = std::move(f.record);
    CONFIG[f.key] = std::move(entry);
    mark_config_changed(f.key);
    changed = true;
  }
  if (changed) save_config();
}

}  // namespace vyr
