/*
 * Answers the overlay pages' poll and serves, stores and removes the walkthrough PDF of one game.
 * The three PDF routes first resolve the request to a record through named_game and from then on
 * work with the game's key, because an index can change with a rescan. Record fields are read
 * under RECORDS_LOCK, running state under RUNNING_LOCK and the config under CONFIG_LOCK, each
 * released before the next is taken.
 */
#include "api/walkthrough_routes.h"

#include <mutex>
#include <shared_mutex>

#include "library/fsutil.h"
#include "library/game_config.h"
#include "library/store.h"
#include "library/text.h"
#include "library/walkthroughs.h"
#include "overlay/overlay.h"
#include "play/running.h"

namespace vyr {

namespace {

// A null record means that no game matched, so callers test it before they use the key. The key is
// a copy taken under RECORDS_LOCK and stays usable after the lock is gone.
struct Named {
  std::shared_ptr<GameRecord> record;
  int index = -1;
  std::string key;
};

// The game a request names: the one at `i`, and, when the page also sends
// the key it was shown (`k`), the game of that key wherever a rescan has
// moved it meanwhile, so a late request never lands on another game.
Named named_game(Handler& h, const Request& r) {
  GameListPtr games = h.games();
  const int i = _index(r);
  const auto want = r.param("k");
  std::shared_lock rl(RECORDS_LOCK);
  auto key_at = [&](int at) { return (*games)[static_cast<size_t>(at)]->key; };
  const int n = static_cast<int>(games->size());
  // The index is tried first and must agree with `k` when that was sent. With i = 4 and k = "b", a
  // list that now holds "b" at 7 fails here and is answered by the search below with index 7.
  if (i >= 0 && i < n && (!want || key_at(i) == *want)) return {(*games)[static_cast<size_t>(i)], i, key_at(i)};
  if (want)
    for (int at = 0; at < n; ++at)
      if (key_at(at) == *want) return {(*games)[static_cast<size_t>(at)], at, *want};
  // A key that is no longer in the list ends here even when `i` is in range: no game is better
  // than the wrong one.
  return {};
}

bool attached(const std::string& key) {
  std::lock_guard lk(CONFIG_LOCK);
  return walkthrough_attached(game_config(key));
}

// The file name the page sent, as text for the config (at most 120 characters).
std::string upload_name(const Request& r) {
  // The name is cut as code points, not bytes, so a multi-byte character is never split in the
  // middle. A name that is missing or empty after trimming becomes "guide.pdf".
  std::u32string name = utf8_decode(trim(r.param("name").value_or("")));
  if (name.empty()) return "guide.pdf";
  return utf8_encode(name.substr(0, 120));
}

}  // namespace

// A negative index lets overlay_target_index choose the game. If that gives none either, or the
// index is past the end, the reply holds only i = -1, so a page must look at `i` before it reads
// other members.
Reply route_overlaydata(Handler& h, const Request& r) {
  GameListPtr games = h.games();
  int i = _index(r);
  if (i < 0) i = overlay_target_index(*games);
  if (i < 0 || i >= static_cast<int>(games->size())) return json_reply({{"i", -1}});
  // The whole record is copied under the shared lock, so the reply is built from one consistent
  // state without holding up writers.
  GameRecord g;
  {
    std::shared_lock rl(RECORDS_LOCK);
    g = *(*games)[static_cast<size_t>(i)];
  }
  bool running = false;
  double since = 0;
  {
    // Both maps are read under one lock so that they agree. `since` stays 0 for a game that is not
    // running or has no recorded start.
    std::lock_guard lk(RUNNING_LOCK);
    running = RUNNING.count(g.key) > 0;
    auto at = RUNNING_SINCE.find(g.key);
    if (running && at != RUNNING_SINCE.end()) since = at->second;
  }
  const OverlayState o = OVERLAY.get();
  const GuideState gd = GUIDE.get();
  json d = {{"i", i},
            {"key", g.key},
            {"name", g.name},
            {"engine", g.engine},
            {"version", g.version},
            {"status", g.status},
            {"played", g.played},
            {"playtime", g.playtime},
            {"size", g.size},
            {"shots", g.shots.size()},
            {"completed", g.completed},
            {"running", running},
            {"session_start", since},
            {"notes", g.notes},
            {"tracker", g.tracker},
            {"routes", g.routes},
            {"walkthrough", attached(g.key)},
            {"opacity", o.opacity},
            {"ow", o.w},
            {"oh", o.h},
            {"guide_opacity", gd.opacity},
            {"guide_w", gd.w},
            {"guide_h", gd.h}};
  return json_reply(d);
}

Reply route_walkthrough(Handler& h, const Request& r) {
  Named g = named_game(h, r);
  if (!g.record) return text(404, "no game");
  auto file = find_walkthrough(g.key, attached(g.key));
  if (!file) return text(404, "no walkthrough");
  auto bytes = read_file(*file);
  if (!bytes) return text(500, "read error");
  Reply rep = send(200, std::move(*bytes), "application/pdf");
  // Served as a PDF and nothing else, whatever the bytes look like.
  rep.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return rep;
}

Reply route_setwalkthrough(Handler& h, const Request& r) {
  Named g = named_game(h, r);
  if (!g.record) return text(400, "bad game");
  size_t declared = r.body.size();
  // The announced length is checked against the bytes that arrived: 1000 announced and 600
  // received is a "read error", not a shortened guide on disk. Without the header the body's own
  // size counts.
  if (r.headers.count("Content-Length")) {
    auto n = parse_int(r.header("Content-Length"));
    if (!n || *n < 0) return text(400, "bad size");
    declared = static_cast<size_t>(*n);
  }
  // The limit is inclusive: 83886080 bytes pass, one more is refused. An empty upload is refused
  // too; removing a guide has its own route.
  if (declared == 0 || declared > WALKTHROUGH_MAX) return text(400, "bad size");
  if (r.body.size() != declared) return text(400, "read error");
  // The marker must be the very first bytes. A body shorter than five bytes compares unequal and
  // is refused as well.
  if (r.body.compare(0, 5, "%PDF-") != 0) return text(400, "not a PDF file");

  std::string error;
  // The file is stored before the config is touched, so a failed write leaves no entry that names
  // it. CONFIG_LOCK is taken only afterwards, which keeps other users of the config from waiting
  // on the disk here.
  if (!store_walkthrough(g.key, r.body, error)) return text(500, error);
  std::lock_guard lk(CONFIG_LOCK);
  // A folder named like a special section ("_prefs") keeps its file only.
  if (is_special_key(g.key)) return ok();
  game_section(g.key)["walkthrough"] = upload_name(r);
  forget_legacy_walkthrough_locked(g.key);
  if (!save_config()) return text(500, "could not save the config file");
  return ok();
}

Reply route_walkthrough_clear(Handler& h, const Request& r) {
  Named g = named_game(h, r);
  if (!g.record) return text(400, "bad game");
  std::lock_guard lk(CONFIG_LOCK);
  remove_walkthrough_locked(g.key);
  // The section is looked up with contains() first, because operator[] on a missing key would
  // create an empty entry. For a special key the file is removed but the section stays as it is.
  if (!is_special_key(g.key) && CONFIG.is_object() && CONFIG.contains(g.key) && CONFIG[g.key].is_object()) {
    CONFIG[g.key].erase("walkthrough");
    mark_config_changed(g.key);
    drop_if_empty(g.key);
    save_config();
  }
  return ok();
}

}  // namespace vyr
