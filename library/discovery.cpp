#include "library/discovery.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "library/analysis.h"
#include "library/inherit.h"
#include "library/names.h"
#include "library/paths.h"
#include "library/record_config.h"
#include "library/store.h"
#include "library/text.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace vyr {

namespace fs = std::filesystem;

static json prefs_member(const char* name) {
  std::lock_guard lk(CONFIG_LOCK);
  auto p = CONFIG.find("_prefs");
  if (p == CONFIG.end() || !p->is_object()) return json();
  auto m = p->find(name);
  return m == p->end() ? json() : *m;
}

std::vector<std::string> library_roots() {
  std::vector<std::string> roots{BASE_DIR.string()};
  std::vector<std::string> ids{platform::path_identity(BASE_DIR)};
  json extra = prefs_member("libraries");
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

bool is_library_folder(const std::string& path) {
  std::string id = platform::path_identity(path);
  if (id == platform::path_identity(BASE_DIR)) return true;
  json extra = prefs_member("libraries");
  if (!extra.is_array()) return false;
  for (const auto& e : extra)
    if (e.is_string() && !e.get_ref<const std::string&>().empty() &&
        platform::path_identity(e.get<std::string>()) == id)
      return true;
  return false;
}

std::string archive_dir() {
  json d = prefs_member("archiveDir");
  if (!d.is_string()) return "";
  std::string p = d.get<std::string>();
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec) ? p : "";
}

namespace {

// The games' config entries as one pass sees them: copies taken under the
// lock (the walk does file I/O for a long time and must not hold it), indexed
// by key since the config's own lookup walks every member. Play sessions,
// most of a played library's config, are left out: the walk never reads them.
struct ConfigSnapshot {
  std::unordered_map<std::string, json> entries;

  ConfigSnapshot() {
    std::lock_guard lk(CONFIG_LOCK);
    if (!CONFIG.is_object()) return;
    entries.reserve(CONFIG.size());
    for (const auto& [k, v] : CONFIG.items()) {
      if (is_special_key(k) || !v.is_object()) continue;
      json copy = json::object();
      for (const auto& [member, value] : v.items())
        if (member != "sessions") copy[member] = value;
      entries.emplace(k, std::move(copy));
    }
  }
  ConfigSnapshot(const ConfigSnapshot&) = delete;
  ConfigSnapshot& operator=(const ConfigSnapshot&) = delete;

  const json& get(const std::string& key) const {
    static const json empty = json::object();
    auto it = entries.find(key);
    return it == entries.end() ? empty : it->second;
  }
};

struct Pass {
  const ConfigSnapshot& cfg;
  GameList games;  // not published yet: filled without RECORDS_LOCK
  // Per record of `games`: its name came from its folder's name (not from
  // the executable's), so the folder's title key follows from it.
  std::vector<bool> titled;
  ShotPool pool;
  std::unordered_set<std::string> added;  // identities of the folders added
};

bool is_finished_folder(const std::string& lower_name) {
  return std::find(FINISHED_FOLDERS.begin(), FINISHED_FOLDERS.end(), lower_name) != FINISHED_FOLDERS.end();
}

std::int64_t known_size(const std::string& key) {
  std::lock_guard lk(SIZES_LOCK);
  auto it = SIZES.find(key);
  return it == SIZES.end() ? 0 : it->second;
}

// Makes a folder a game when it has an executable. True when it is one
// (also when the same folder was already added through another root).
bool add(Pass& pass, const std::string& folder, const DirEntry& self, const std::string& id, const Listing& l,
         bool finished) {
  std::optional<std::string> exe = pick_exe(l, self.name);
  if (!exe) return false;
  if (!pass.added.insert(id).second) return true;

  auto g = std::make_shared<GameRecord>();
  g->folder = folder;
  g->key = self.lower();
  g->autoname = pretty_name(self.name, "");
  bool titled = !g->autoname.empty();
  if (!titled) g->autoname = exe->substr(0, exe->size() - 4);  // without ".exe"
  g->version = parse_version(self.name);
  g->engine = detect_engine(l);
  g->shots = find_screenshots(l);
  g->icon = first_existing(l, ICON_CANDIDATES).value_or("");
  g->cover = first_existing(l, COVER_CANDIDATES).value_or("");
  g->added = l.created;  // the creation time, read with the listing
  g->size = known_size(g->key);
  fill_folder_fields(*g, pass.cfg.get(g->key), join_path(folder, *exe), finished);

  bool shots_private = false;
  if (!g->launchopts.empty()) {
    auto opts = launch_option_codes(g->launchopts);
    shots_private = std::find(opts.begin(), opts.end(), "noscreenshot") != opts.end();
  }
  if (!shots_private) pass.pool.insert(pass.pool.end(), g->shots.begin(), g->shots.end());
  pass.games.push_back(std::move(g));
  pass.titled.push_back(titled);
  return true;
}

// Sub-folders of a listing, in its name order; names starting with "." (and
// at the top level "_") are left out.
std::vector<const DirEntry*> sorted_subfolders(const Listing& l, bool top_level) {
  std::vector<const DirEntry*> out;
  for (const auto& e : l.entries) {
    if (e.name.empty() || e.name[0] == '.' || (top_level && e.name[0] == '_')) continue;
    if (e.dir) out.push_back(&e);
  }
  return out;
}

std::string identity_of(const std::string& parent_id, const std::string& path, const DirEntry& e) {
  // A link's target may lie anywhere (even in another root): resolve it.
  return e.link ? platform::path_identity(path) : platform::child_identity(parent_id, e.name);
}

// One folder below a root: a game, or a folder that may hold games. The
// folder's listing is read once and serves both the analysis and the walk.
void walk(Pass& pass, const std::string& folder, const DirEntry& self, const std::string& id, int depth,
          bool finished) {
  finished = finished || is_finished_folder(self.lower());
  Listing l = read_listing(folder);
  if (!l.ok) return;
  if (add(pass, folder, self, id, l, finished)) return;
  l.close();  // no descriptor stays open per level while walking deeper
  // A linked folder can be a game, but is never walked into: links could
  // lead in circles or out of the library.
  if (depth == 0 || self.link) return;
  for (const DirEntry* sub : sorted_subfolders(l, false)) {
    std::string path = join_path(folder, sub->name);
    walk(pass, path, *sub, identity_of(id, path, *sub), depth - 1, finished);
  }
}

void walk_root(Pass& pass, const std::string& root) {
  Listing l = read_listing(root);
  if (!l.ok) return;
  l.close();
  std::string root_id = platform::path_identity(root);
  for (const DirEntry* e : sorted_subfolders(l, true)) {
    std::string path = join_path(root, e->name);
    walk(pass, path, *e, identity_of(root_id, path, *e), 3, false);
  }
}

// `zip` is what one status call told about the archive file.
std::shared_ptr<GameRecord> archived_record(const std::string& key, const json& cfg, const platform::PathInfo& zip) {
  const json& a = cfg["archived"];
  auto g = std::make_shared<GameRecord>();
  g->archived = true;
  g->key = key;
  g->autoname = str_or(a, "name");
  std::string name = str_or(cfg, "name");
  g->name = !name.empty() ? name : !g->autoname.empty() ? g->autoname : key;
  g->folder = str_or(a, "root");
  g->engine = str_or(a, "engine");
  g->version = str_or(a, "version");
  fill_common_fields(*g, cfg);
  g->completed = bool_or(cfg, "completed", false);
  auto art = a.find("art");
  if (art != a.end() && art->is_object()) {
    std::error_code ec;
    std::string header = str_or(*art, "header"), logo = str_or(*art, "logo");
    if (!header.empty() && fs::is_regular_file(header, ec)) g->header = header;
    if (!logo.empty() && fs::is_regular_file(logo, ec)) g->logo = logo;
  }
  g->added = zip.created;
  g->size = zip.file ? static_cast<std::int64_t>(zip.size) : static_cast<std::int64_t>(num_or(a, "size", 0));
  return g;
}

// Archived games: config entries of games not found on disk whose archive
// file still exists, in config order.
void add_archived(GameList& games) {
  std::unordered_set<std::string_view> found;  // views of the records' keys
  found.reserve(games.size());
  for (const auto& g : games) found.insert(g->key);
  std::vector<std::pair<std::string, json>> candidates;
  {
    std::lock_guard lk(CONFIG_LOCK);
    if (!CONFIG.is_object()) return;
    for (const auto& [k, v] : CONFIG.items()) {
      if (is_special_key(k) || found.count(k) || !v.is_object()) continue;
      auto a = v.find("archived");
      if (a == v.end() || !a->is_object() || str_or(*a, "zip").empty()) continue;
      candidates.emplace_back(k, v);
    }
  }
  for (const auto& [key, cfg] : candidates) {
    platform::PathInfo zip = platform::path_info(str_or(cfg["archived"], "zip"));
    if (!zip.file) continue;
    games.push_back(archived_record(key, cfg, zip));
  }
}

}  // namespace

std::pair<GameList, ShotPool> discover_games() {
  std::vector<std::string> roots = library_roots();
  ConfigSnapshot cfg;
  Pass pass{cfg, {}, {}, {}, {}};
  for (const auto& root : roots) walk_root(pass, root);

  // A title key is the compacted pretty name, which the records already hold.
  inherit_config(pass.games, [&](size_t i) { return pass.titled[i] ? alnum_key(pass.games[i]->autoname) : ""; });
  _adopt_orphan_archives(pass.games);
  add_archived(pass.games);

  std::vector<std::pair<std::string, std::shared_ptr<GameRecord>>> keyed;
  keyed.reserve(pass.games.size());
  for (auto& g : pass.games) keyed.emplace_back(to_lower(g->name), std::move(g));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  GameList sorted;
  sorted.reserve(keyed.size());
  for (auto& [k, g] : keyed) sorted.push_back(std::move(g));
  return {std::move(sorted), std::move(pass.pool)};
}

}  // namespace vyr
