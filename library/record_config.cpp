/*
 * Turns a game's config entry into GameRecord fields, with defaults for missing or mistyped
 * values. fill_folder_fields runs the common part first, then lays the entry's choices over the
 * analysis already in the record. It also looks on disk through config_exe_path, so it belongs on
 * a record not yet published: RECORDS_LOCK is never held across I/O.
 */
#include "library/record_config.h"

#include <filesystem>

#include "library/analysis.h"
#include "library/text.h"

namespace vyr {

namespace fs = std::filesystem;

// Points into `cfg`, so the result is valid only while `cfg` is unchanged; null when the key is
// absent or `cfg` is no object.
static const json* member(const json& cfg, const char* key) {
  if (!cfg.is_object()) return nullptr;
  auto it = cfg.find(key);
  return it == cfg.end() ? nullptr : &*it;
}

static bool is_plain_number(const json& v) { return v.is_number() && !v.is_boolean(); }

void fill_common_fields(GameRecord& g, const json& cfg) {
  g.fav = bool_or(cfg, "fav");
  g.notes = str_or(cfg, "notes");
  // Cleared first, so filling the same record again does not double its tags.
  g.tags.clear();
  if (const json* t = member(cfg, "tags"); t && t->is_array())
    for (const auto& x : *t)
      if (x.is_string()) g.tags.push_back(x.get<std::string>());
  g.status = str_or(cfg, "status");
  g.collections.clear();
  if (const json* c = member(cfg, "collections"); c && c->is_array())
    for (const auto& x : *c)
      if (x.is_number_integer()) g.collections.push_back(x.get<std::int64_t>());
  g.artv = static_cast<std::int64_t>(num_or(cfg, "artv", 0));
  g.link = str_or(cfg, "link");
  g.played = num_or(cfg, "played", 0);
  g.playtime = num_or(cfg, "playtime", 0);
  g.launchopts = str_or(cfg, "launchopts");
  g.tracker = bool_or(cfg, "tracker");
  // A new record's list is empty already: making another costs an allocation
  // per game in a scan.
  if (!g.routes.is_array() || !g.routes.empty()) g.routes = json::array();
  if (const json* r = member(cfg, "routes"); r && r->is_array())
    for (const auto& x : *r)
      if (x.is_object()) g.routes.push_back(x);
  g.headerpos.reset();
  if (const json* p = member(cfg, "headerpos");
      p && p->is_array() && p->size() == 2 && is_plain_number((*p)[0]) && is_plain_number((*p)[1]))
    g.headerpos = std::make_pair((*p)[0].get<double>(), (*p)[1].get<double>());
  double zoom = num_or(cfg, "headerzoom", 1);
  // A stored zoom of 0 counts as unset and becomes 1.
  g.headerzoom = zoom == 0 ? 1 : zoom;
}

std::string config_exe_path(const std::string& folder, const json& cfg) {
  std::string rel = str_or(cfg, "exe");
  if (rel.empty()) return "";
  fs::path p = fs::path(rel).make_preferred();
  // On Windows "C:game.exe" and "\game.exe" are not absolute, yet joining either would leave
  // `folder`.
  if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return "";
  // Even "a/../b.exe", which would stay inside, is refused.
  for (const auto& part : p)
    if (part == "..") return "";
  fs::path full = fs::path(folder) / p;
  std::error_code ec;
  // With `ec`, a failed lookup gives "" instead of throwing.
  return fs::is_regular_file(full, ec) ? full.string() : "";
}

void fill_folder_fields(GameRecord& g, const json& cfg, const std::string& auto_exe, bool finished) {
  fill_common_fields(g, cfg);
  std::string name = str_or(cfg, "name");
  g.name = name.empty() ? g.autoname : name;
  std::string chosen = config_exe_path(g.folder, cfg);
  g.exe = chosen.empty() ? auto_exe : chosen;
  const json* done = member(cfg, "completed");
  // A stored false wins over a `finished` of true.
  g.completed = done && done->is_boolean() ? done->get<bool>() : finished;
  std::string seen = str_or(cfg, "seen_version");
  // Both versions must be known: "1.1" with no seen version is not marked.
  g.updated = !g.version.empty() && !seen.empty() && g.version != seen;
  g.header = _resolve_override(g.shots, str_or(cfg, "header"));
  g.logo = _resolve_override(g.shots, str_or(cfg, "logo"));
}

std::vector<std::string> launch_option_codes(const std::string& launchopts) {
  std::vector<std::string> out;
  size_t start = 0;
  // With `<=`, the text after a last comma counts too: "A, b," gives "a", "b" and "", and an empty
  // text gives one empty code.
  while (start <= launchopts.size()) {
    size_t comma = launchopts.find(',', start);
    if (comma == std::string::npos) comma = launchopts.size();
    out.push_back(to_lower(trim(launchopts.substr(start, comma - start))));
    start = comma + 1;
  }
  return out;
}

}  // namespace vyr
