#include "api/edit_routes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "library/game_config.h"
#include "library/store.h"
#include "library/text.h"

namespace vyr {

namespace fs = std::filesystem;

namespace {

Reply bad_index() { return text(400, "bad index"); }

// A copy of the record's fields, read under the record lock.
GameRecord snapshot(const GameRecord& g) {
  std::shared_lock lk(RECORDS_LOCK);
  return g;
}

enum class Empty { drop, keep };

// One edit of one game. `cfg` changes the game's config entry and `rec` its
// record, both while the config lock is held (the record lock innermost, only
// around `rec`), and the config is saved before the reply goes out: the next
// /list already shows the change, and two edits of one game cannot lose each
// other's members. The file is written after the lock is released, in one
// write with any other edits made meanwhile.
template <typename Cfg, typename Rec>
void apply(GameRecord& g, const std::string& key, Empty empty, Cfg&& cfg, Rec&& rec) {
  std::uint64_t saved = 0;
  {
    std::lock_guard lk(CONFIG_LOCK);
    // A game folder that happens to carry the name of a special section must
    // never write into that section; such a game keeps its edits in memory only.
    const bool stored = !key.empty() && !is_special_key(key);
    if (stored) {
      cfg(game_section(key));
      if (empty == Empty::drop) drop_if_empty(key);
    }
    {
      std::unique_lock rl(RECORDS_LOCK);
      rec(g);
    }
    if (stored) saved = save_config_later();
  }
  // The file is written outside the lock; the reply waits for it.
  if (saved) wait_config_saved(saved);
}

bool starts_with_ci(const std::string& s, std::string_view prefix) {
  return ascii_lower(s.substr(0, prefix.size())) == prefix;
}

double round_to(double v, double scale) { return std::round(v * scale) / scale + 0.0; }

// A plain file name: no folder part of any platform, nothing that walks out
// of the folder, nothing a path would cut short.
bool plain_file_name(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find_first_of("/\\") == std::string::npos &&
         n.find('\0') == std::string::npos && utf8_valid(n);
}

}  // namespace

std::optional<double> parse_decimal(const std::string& s) {
  std::string t = trim(s);
  if (t.size() > 1 && t[0] == '+' && t[1] != '-' && t[1] != '+') t.erase(0, 1);
  if (t.empty() || t.find_first_not_of("0123456789.eE-+") != std::string::npos) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::vector<std::string> split_pieces(const std::string& body, size_t width, size_t most) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  size_t start = 0;
  while (out.size() < most && start <= body.size()) {
    size_t comma = body.find(',', start);
    if (comma == std::string::npos) comma = body.size();
    std::string piece = cut_chars(trim(body.substr(start, comma - start)), width);
    if (!piece.empty() && seen.insert(to_lower(piece)).second) out.push_back(piece);
    start = comma + 1;
  }
  return out;
}

bool valid_status(const std::string& v) {
  static const std::set<std::string> allowed = {"", "ongoing", "completed", "abandoned", "onhold"};
  return allowed.count(v) > 0;
}

Reply route_rename(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  if (!g) return bad_index();
  const GameRecord s = snapshot(*g);
  const std::string name = trim(_body(r));
  const bool keep = !name.empty() && name != s.autoname;
  const std::string now = keep ? name : s.autoname;
  apply(*g, s.key, Empty::drop, [&](json& c) { set_or_remove(c, "name", now, keep); },
        [&](GameRecord& x) { x.name = now; });
  return text(200, now);
}

Reply route_setart(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  const std::string role = _role(r);
  if (!g || (role != "header" && role != "logo")) return text(400, "bad request");
  const GameRecord s = snapshot(*g);
  const long long n = _num(r);
  const bool valid = n >= 0 && static_cast<size_t>(n) < s.shots.size();
  const std::string path = valid ? s.shots[static_cast<size_t>(n)] : std::string();
  std::int64_t artv = s.artv + 1;
  apply(
      *g, s.key, Empty::keep,
      [&](json& c) {
        set_or_remove(c, role.c_str(), fs::path(path).filename().string(), valid);
        artv = static_cast<std::int64_t>(std::clamp(num_or(c, "artv", 0), -9e15, 9e15)) + 1;
        c["artv"] = artv;
      },
      [&](GameRecord& x) {
        (role == "header" ? x.header : x.logo) = path;
        x.artv = artv;
      });
  return json_reply({{"artv", artv}});
}

Reply route_setheaderpos(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  if (!g) return bad_index();
  auto read = [&](const char* name, double dflt) -> std::optional<double> {
    auto v = r.param(name);
    return v ? parse_decimal(*v) : dflt;
  };
  auto x = read("x", 50), y = read("y", 35);
  if (!x || !y) {
    x = 50;
    y = 35;
  }
  const double px = round_to(std::clamp(*x, 0.0, 100.0), 10);
  const double py = round_to(std::clamp(*y, 0.0, 100.0), 10);
  const double z = std::clamp(read("z", 1).value_or(1), 1.0, 3.0);
  const bool zoomed = z > 1.01;
  const double zoom = zoomed ? round_to(z, 100) : 1;
  apply(
      *g, snapshot(*g).key, Empty::keep,
      [&](json& c) {
        c["headerpos"] = json::array({px, py});
        set_or_remove(c, "headerzoom", zoom, zoomed);
      },
      [&](GameRecord& rec) {
        rec.headerpos = std::make_pair(px, py);
        rec.headerzoom = zoom;
      });
  return ok();
}

Reply route_setfav(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  if (!g) return bad_index();
  const bool v = _bool_v(r);
  apply(*g, snapshot(*g).key, Empty::drop, [&](json& c) { set_or_remove(c, "fav", true, v); },
        [&](GameRecord& x) { x.fav = v; });
  return ok();
}

Reply route_setplaytime(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  if (!g) return bad_index();
  auto given = r.param("v");
  std::optional<double> v = given ? parse_decimal(*given) : 0.0;
  if (!v) return text(400, "bad value");
  const double secs = std::max(*v, 0.0);
  apply(*g, snapshot(*g).key, Empty::keep, [&](json& c) { c["playtime"] = secs; },
        [&](GameRecord& x) { x.playtime = secs; });
  return ok();
}

Reply route_setnotes(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  if (!g) return bad_index();
  const std::string notes = cut_chars(trim(_body(r)), 4000);
  apply(*g, snapshot(*g).key, Empty::drop, [&](json& c) { set_or_remove(c, "notes", notes, !notes.empty()); },
        [&](GameRecord& x) { x.notes = notes; });
  return ok();
}

Reply route_settags(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  if (!g) return bad_index();
  const auto tags = split_pieces(_body(r), 24, 20);
  apply(*g, snapshot(*g).key, Empty::drop, [&](json& c) { set_or_remove(c, "tags", tags, !tags.empty()); },
        [&](GameRecord& x) { x.tags = tags; });
  return ok();
}

Reply route_setstatus(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  if (!g) return bad_index();
  const std::string v = r.param("v").value_or("");
  if (!valid_status(v)) return text(400, "bad status");
  apply(*g, snapshot(*g).key, Empty::drop, [&](json& c) { set_or_remove(c, "status", v, !v.empty()); },
        [&](GameRecord& x) { x.status = v; });
  return ok();
}

Reply route_setlaunchopts(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  if (!g) return bad_index();
  std::string opts;
  for (const auto& code : split_pieces(_body(r), 32, 12)) opts += (opts.empty() ? "" : ", ") + code;
  apply(*g, snapshot(*g).key, Empty::drop,
        [&](json& c) { set_or_remove(c, "launchopts", opts, !opts.empty()); },
        [&](GameRecord& x) { x.launchopts = opts; });
  return text(200, opts);
}

Reply route_setroutes(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  if (!g) return bad_index();
  const std::string body = _body(r);
  json data = body.empty() ? json::object() : parse_or_discard(body);
  if (data.is_discarded() || !data.is_object()) return text(400, "bad json");
  const bool tracker = data.contains("tracker") && json_truthy(data["tracker"]);
  json routes = json::array();
  if (tracker && data.contains("routes") && data["routes"].is_array()) {
    const json& items = data["routes"];
    for (size_t k = 0; k < items.size() && k < 100; ++k) {
      const json& item = items[k];
      if (!item.is_object()) continue;
      std::string n = cut_chars(trim(json_text(item.contains("n") ? item["n"] : json())), 60);
      if (n.empty()) continue;
      routes.push_back({{"n", n}, {"d", item.contains("d") && json_truthy(item["d"])}});
    }
  }
  apply(
      *g, snapshot(*g).key, Empty::drop,
      [&](json& c) {
        set_or_remove(c, "tracker", true, tracker);
        set_or_remove(c, "routes", routes, !routes.empty());
      },
      [&](GameRecord& x) {
        x.tracker = tracker;
        x.routes = routes;
      });
  return ok();
}

Reply route_setcompleted(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  if (!g) return bad_index();
  // A stored false is kept on purpose: it overrides the finished-folder rule.
  const bool v = _bool_v(r);
  apply(*g, snapshot(*g).key, Empty::keep, [&](json& c) { c["completed"] = v; },
        [&](GameRecord& x) { x.completed = v; });
  return ok();
}

Reply route_setexe(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  if (!g) return bad_index();
  const GameRecord s = snapshot(*g);
  const std::string name = r.param("name").value_or("");
  // Only a file lying directly in the game's own folder may be chosen; an
  // archived game has no such folder.
  if (s.archived || s.folder.empty() || !plain_file_name(name)) return text(400, "bad exe");
  const fs::path exe = fs::path(s.folder) / name;
  std::error_code ec;
  if (!fs::is_regular_file(exe, ec)) return text(400, "bad exe");
  apply(*g, s.key, Empty::keep, [&](json& c) { c["exe"] = name; },
        [&](GameRecord& x) { x.exe = exe.string(); });
  return ok();
}

Reply route_setlink(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  if (!g) return bad_index();
  std::string link = cut_chars(trim(_body(r)), 500);
  if (!link.empty() && !starts_with_ci(link, "http://") && !starts_with_ci(link, "https://"))
    link = "https://" + link;
  apply(*g, snapshot(*g).key, Empty::drop, [&](json& c) { set_or_remove(c, "link", link, !link.empty()); },
        [&](GameRecord& x) { x.link = link; });
  // The reply is the address as stored, so the page shows what was kept.
  return text(200, link);
}

}  // namespace vyr
