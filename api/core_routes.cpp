/*
 * Serves the page and its style, script, icons and manifest, along with the game list, live state
 * and pictures it asks for. Routes about one game turn the request's position into a record with
 * game_at, copy the path they need through pick_path, and touch the disk only after the record
 * lock is released. Routes over the whole library hold one list or shot pool for the whole answer,
 * so a rescan published meanwhile cannot change it halfway.
 */
#include "api/core_routes.h"

#include <random>
#include <type_traits>

#include "api/files.h"
#include "api/gzip.h"
#include "api/list_entry.h"
#include "api/page.h"
#include "library/analysis.h"
#include "library/fsutil.h"
#include "library/paths.h"
#include "library/store.h"
#include "play/running.h"

namespace vyr {

Reply route_page(Handler& h, const Request&) { return send(200, render_page(h)); }

// Their addresses change with their text, so a browser may keep them a year.
Reply route_page_style(Handler&, const Request&) {
  return send(200, page_style().text, "text/css; charset=utf-8", 31536000);
}

Reply route_page_script(Handler&, const Request&) {
  return send(200, page_script().text, "text/javascript; charset=utf-8", 31536000);
}

Reply route_page_list(Handler& h, const Request& r) {
  return page_list_reply(h, accepts_gzip(r.header("Accept-Encoding")));
}

Reply route_state(Handler& h, const Request&) {
  auto games = h.games();
  auto running = running_keys();
  json out = json::array();
  // Held across the loop because edits write these fields under the exclusive lock; the running
  // set is fetched beforehand, which keeps that call outside the lock.
  std::shared_lock lk(RECORDS_LOCK);
  int i = 0;
  for (const auto& g : *games) {
    out.push_back({{"i", i++},
                   {"played", g->played},
                   {"playtime", g->playtime},
                   {"running", running.count(g->key) > 0},
                   {"size", g->size},
                   {"updated", g->updated}});
  }
  return json_reply(out);
}

Reply route_libver(Handler& h, const Request&) {
  return json_reply({{"v", h.libver.load()}, {"ready", h.ready.load()}});
}

Reply route_list(Handler& h, const Request&) {
  std::string body = h.ready.load() ? "{\"ready\":true,\"games\":" : "{\"ready\":false,\"games\":";
  // Takes the config lock and then the record lock itself, so neither may be held here.
  body += list_entries_text(*h.games());
  body += '}';
  return send(200, std::move(body), "application/json");
}

Reply route_whoami(Handler&, const Request&) {
  return json_reply({{"app", INSTANCE_APP_ID}, {"base", BASE_DIR.string()}});
}

Reply route_ping(Handler& h, const Request&) {
  std::lock_guard lk(h.lock);
  h.last_ping = now_seconds();
  return ok();
}

// Reads one path field of a record under the record lock.
template <typename F>
static std::string pick_path(const std::shared_ptr<GameRecord>& g, F f) {
  // The result is returned by value, so the copy is complete before the lock is released.
  std::shared_lock lk(RECORDS_LOCK);
  return f(*g);
}

// May return a reference to a temporary argument, so the result must be copied within the same
// expression.
static const std::string& first_of(const std::string& a, const std::string& b) { return a.empty() ? b : a; }

Reply route_art(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  if (!g) return not_found();
  std::string role = _role(r);
  // With no header and no cover, the header role falls back to the first screenshot; any other
  // role tries logo, cover, then icon. The art and header flags in the list test these same
  // fields, so change both together.
  std::string path = pick_path(g, [&](const GameRecord& x) {
    if (role == "header") return first_of(x.header, first_of(x.cover, x.shots.empty() ? std::string() : x.shots[0]));
    return first_of(x.logo, first_of(x.cover, x.icon));
  });
  return serve_file(path, r);
}

Reply route_shot(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  if (!g) return not_found();
  long long n = _num(r);
  std::string path = pick_path(g, [&](const GameRecord& x) {
    // With three shots, n=2 gives the last one, while n=3 or n=-1 gives an empty path. The sign is
    // tested first because the cast would turn -1 into a huge number.
    return n >= 0 && static_cast<size_t>(n) < x.shots.size() ? x.shots[static_cast<size_t>(n)] : std::string();
  });
  return serve_file(path, r);
}

Reply route_background(Handler& h, const Request& r) {
  auto pool = h.shots();
  if (pool->empty()) return not_found();
  // One engine per connection thread. Nothing may run when such a thread
  // ends: with the MinGW runtime of the Windows build, threads that ran
  // thread_local destructors can fault on the heap when they end together.
  static_assert(std::is_trivially_destructible_v<std::mt19937_64>);
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  // Both bounds are inclusive, hence the minus one; on an empty pool it would wrap around, which
  // the check above prevents.
  std::uniform_int_distribution<size_t> pick(0, pool->size() - 1);
  return serve_file((*pool)[pick(rng)], r);
}

Reply route_folderpath(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  // An unknown position answers 200 with empty text here, not 404.
  if (!g) return text(200, "");
  return text(200, pick_path(g, [](const GameRecord& x) { return x.folder; }));
}

Reply route_exes(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  json out = json::array();
  // An unknown or archived game gets an empty list, not an error.
  if (!g || g->archived) return json_reply(out);
  std::string folder = pick_path(g, [](const GameRecord& x) { return x.folder; });
  for (const auto& name : list_exes(folder))
    if (!is_blacklisted_exe(name)) out.push_back(name);
  return json_reply(out);
}

Reply route_icon_png(Handler& h, const Request&) {
  std::string png;
  {
    // Copies the picture so that the lock is not held while the reply is built.
    std::lock_guard lk(h.lock);
    png = h.icon_png;
  }
  if (png.empty()) return not_found();
  return send(200, std::move(png), "image/png", 86400);
}

Reply route_favicon(Handler&, const Request&) {
  auto bytes = read_file(ICON_PATH);
  if (!bytes) return not_found();
  return send(200, std::move(*bytes), "image/x-icon", 86400);
}

Reply route_manifest(Handler&, const Request&) {
  json m;
  m["name"] = "VYR Library";
  m["short_name"] = "VYR Library";
  m["start_url"] = "/";
  m["display"] = "standalone";
  m["background_color"] = "#0a0a0f";
  m["theme_color"] = "#0a0a0f";
  m["icons"] = json::array({{{"src", "/icon.png"}, {"sizes", "256x256"}, {"type", "image/png"}, {"purpose", "any"}}});
  return send(200, m.dump(), "application/manifest+json");
}

Reply route_setcache(Handler&, const Request& r) {
  return merge_cache(_body(r)) ? ok() : text(400, "bad");
}

}  // namespace vyr
