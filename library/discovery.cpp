#include "library/discovery.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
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
  // Per record of `games`: where it was found, so that a folder reached
  // twice (through a link, or a root inside another root) can be told
  // apart afterwards. Only those two ways lead to one folder twice, so
  // most passes never work out a folder's identity at all.
  struct Origin {
    size_t root;
    bool link;
    size_t shots_end;  // the pool's size after this record's screenshots
  };
  std::vector<Origin> origins;
  size_t root = 0;         // index of the root being walked
  bool any_link = false;   // a record was found through a link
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
// (a folder reached twice is added twice here; drop_repeats() keeps one).
bool add(Pass& pass, const std::string& folder, const DirEntry& self, const Listing& l, bool finished) {
  std::optional<std::string> exe = pick_exe(l, self.name);
  if (!exe) return false;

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
  pass.origins.push_back({pass.root, self.link, pass.pool.size()});
  pass.any_link = pass.any_link || self.link;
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

// One folder below a root: a game, or a folder that may hold games. The
// folder's listing is read once and serves both the analysis and the walk.
void walk(Pass& pass, const std::string& folder, const DirEntry& self, int depth, bool finished) {
  finished = finished || is_finished_folder(self.lower());
  Listing l = read_listing(folder);
  if (!l.ok) return;
  if (add(pass, folder, self, l, finished)) return;
  l.close();  // no descriptor stays open per level while walking deeper
  // A linked folder can be a game, but is never walked into: links could
  // lead in circles or out of the library.
  if (depth == 0 || self.link) return;
  for (const DirEntry* sub : sorted_subfolders(l, false)) {
    walk(pass, join_path(folder, sub->name), *sub, depth - 1, finished);
  }
}

// Appends a part walked on its own to the pass, as if the pass had walked it:
// the part's screenshot ends move by the pool already there.
void append(Pass& pass, Pass&& part) {
  const size_t shift = pass.pool.size();
  std::move(part.games.begin(), part.games.end(), std::back_inserter(pass.games));
  pass.titled.insert(pass.titled.end(), part.titled.begin(), part.titled.end());
  std::move(part.pool.begin(), part.pool.end(), std::back_inserter(pass.pool));
  for (Pass::Origin o : part.origins) pass.origins.push_back({o.root, o.link, o.shots_end + shift});
  pass.any_link = pass.any_link || part.any_link;
}

// Below this many top-level folders a root is walked on the calling thread:
// starting threads would cost more than it saves.
constexpr size_t MIN_FOLDERS_PER_THREAD = 64;

unsigned threads_for(size_t folders, unsigned wanted) {
  if (wanted == 0) {
    // Most of a walk is system calls on folders the kernel has cached, which
    // scale with cores; more than a few threads only queue on the same locks.
    wanted = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
    if (folders < 4 * MIN_FOLDERS_PER_THREAD) return 1;
    return static_cast<unsigned>(std::min<size_t>(wanted, folders / MIN_FOLDERS_PER_THREAD));
  }
  return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(wanted, folders)));
}

// The top-level folders of a root, shared out among `threads` threads in
// runs of neighbours. Each run fills a part of its own; the parts are then
// joined in the folders' order, so the pass holds what a walk on one thread
// would have found, in the same order.
void walk_in_parallel(Pass& pass, const std::string& root, const std::vector<const DirEntry*>& subs, unsigned threads) {
  // Small runs even out the work (one folder may hold thousands of games)
  // while keeping the parts few.
  const size_t run = std::max<size_t>(1, subs.size() / (threads * 16));
  const size_t runs = (subs.size() + run - 1) / run;
  std::vector<Pass> parts;
  parts.reserve(runs);
  for (size_t i = 0; i < runs; ++i) parts.push_back(Pass{pass.cfg, {}, {}, {}, {}, pass.root, false});

  std::atomic<size_t> next{0};
  std::mutex failed_lock;
  std::exception_ptr failed;
  auto work = [&] {
    try {
      for (size_t r; (r = next.fetch_add(1)) < runs;) {
        const size_t end = std::min(subs.size(), (r + 1) * run);
        for (size_t i = r * run; i < end; ++i) walk(parts[r], join_path(root, subs[i]->name), *subs[i], 3, false);
      }
    } catch (...) {
      next = runs;  // the others stop at their next run
      std::lock_guard lk(failed_lock);
      if (!failed) failed = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running share the rest
    }
  }
  work();
  for (auto& h : helpers) h.join();
  if (failed) std::rethrow_exception(failed);
  for (auto& part : parts) append(pass, std::move(part));
}

void walk_root(Pass& pass, const std::string& root, unsigned wanted_threads) {
  Listing l = read_listing(root);
  if (!l.ok) return;
  l.close();
  std::vector<const DirEntry*> subs = sorted_subfolders(l, true);
  unsigned threads = threads_for(subs.size(), wanted_threads);
  if (threads > 1) return walk_in_parallel(pass, root, subs, threads);
  for (const DirEntry* e : subs) walk(pass, join_path(root, e->name), *e, 3, false);
}

// A found folder's identity, as the file system compares paths: the root's
// own, then the names walked from it. A link's target may lie anywhere (even
// in another root), so a link is resolved; the walk never goes through one.
std::string identity_of(const Pass& pass, size_t i, const std::string& root, const std::string& root_id) {
  const std::string& folder = pass.games[i]->folder;
  if (pass.origins[i].link) return platform::path_identity(folder);
  constexpr char sep = static_cast<char>(fs::path::preferred_separator);
  std::string id = root_id;
  std::string_view rest = std::string_view(folder).substr(join_path(root, "").size());
  while (!rest.empty()) {
    size_t cut = rest.find(sep);
    id = platform::child_identity(id, std::string(rest.substr(0, cut)));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  return id;
}

// Keeps the first record of every folder found more than once, with its
// screenshots; later ones go, as if the walk had never reached them.
void drop_repeats(Pass& pass, const std::vector<std::string>& roots) {
  if (roots.size() < 2 && !pass.any_link) return;
  std::vector<std::string> root_ids;
  for (const auto& r : roots) root_ids.push_back(platform::path_identity(r));
  std::unordered_set<std::string> seen;
  seen.reserve(pass.games.size());
  size_t kept = 0, shots_begin = 0, pool_kept = 0;
  for (size_t i = 0; i < pass.games.size(); ++i) {
    const Pass::Origin o = pass.origins[i];
    bool first = seen.insert(identity_of(pass, i, roots[o.root], root_ids[o.root])).second;
    if (first) {
      for (size_t s = shots_begin; s < o.shots_end; ++s, ++pool_kept)
        if (pool_kept != s) pass.pool[pool_kept] = std::move(pass.pool[s]);
      if (kept != i) pass.games[kept] = std::move(pass.games[i]);
      pass.titled[kept] = pass.titled[i];
      pass.origins[kept] = {o.root, o.link, pool_kept};
      ++kept;
    }
    shots_begin = o.shots_end;
  }
  pass.games.resize(kept);
  pass.titled.resize(kept);
  pass.origins.resize(kept);
  pass.pool.resize(pool_kept);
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

std::pair<GameList, ShotPool> discover_games(unsigned threads) {
  std::vector<std::string> roots = library_roots();
  ConfigSnapshot cfg;
  Pass pass{cfg, {}, {}, {}, {}};
  for (size_t r = 0; r < roots.size(); ++r) {
    pass.root = r;
    walk_root(pass, roots[r], threads);
  }
  drop_repeats(pass, roots);

  // A title key is the compacted pretty name, which the records already hold.
  inherit_config(pass.games, [&](size_t i) { return pass.titled[i] ? alnum_key(pass.games[i]->autoname) : ""; });
  _adopt_orphan_archives(pass.games);
  add_archived(pass.games);

  // Each key made once; the sort then moves indices, not keys and records.
  std::vector<std::string> keys;
  keys.reserve(pass.games.size());
  for (const auto& g : pass.games) keys.push_back(to_lower(g->name));
  std::vector<std::uint32_t> order(pass.games.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
  GameList sorted;
  sorted.reserve(order.size());
  for (std::uint32_t i : order) sorted.push_back(std::move(pass.games[i]));
  return {std::move(sorted), std::move(pass.pool)};
}

}  // namespace vyr
