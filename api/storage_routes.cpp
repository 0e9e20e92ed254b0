/*
 * Measures and deletes junk in game folders, and updates a game from a given source. Requests name
 * a game by its place in the list, and the needed fields are copied under RECORDS_LOCK so that
 * slow disk work runs without it. Junk routes finish their work within the request. An update
 * first claims the job record with begin_job, then continues on its own thread in run_update_job,
 * which reports through set_job and ends in state "done" whether it worked or not.
 */
#include "api/storage_routes.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "app/lifecycle.h"
#include "jobs/job.h"
#include "jobs/junk.h"
#include "jobs/update.h"
#include "library/analysis.h"
#include "library/text.h"

namespace vyr {

namespace {

// What the sweep needs of a game, read without holding the records' lock
// during the walk.
struct Target {
  std::string key;
  std::string folder;
  std::string name;
  bool archived = false;
};

Target target_of(const GameRecord& g) {
  std::shared_lock lk(RECORDS_LOCK);
  return {g.key, g.folder, g.name, g.archived};
}

// Copies the whole record, so the update works on values that later changes to the shared one
// cannot alter midway.
GameRecord snapshot_of(const GameRecord& g) {
  std::shared_lock lk(RECORDS_LOCK);
  return g;
}

}  // namespace

Reply route_junkscan(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  if (!g) return text(400, "bad index");
  Target t = target_of(*g);
  // No folder to walk means zero junk here, whereas route_junkclean refuses the same game with a
  // 400.
  if (t.archived || t.folder.empty()) return json_reply({{"total", 0}, {"count", 0}});
  JunkScan scan = folder_junk(t.folder);
  return json_reply({{"total", scan.total}, {"count", scan.items.size()}});
}

Reply route_junkscanall(Handler& h, const Request&) {
  // The list is a snapshot: a rescan meanwhile replaces it as a whole, and
  // no lock is held while the folders are walked.
  GameListPtr games = h.games();
  struct Found {
    // Position in the library list, kept through the sort so that the page can still name the game
    // by index.
    size_t i;
    std::string name;
    std::int64_t bytes;
  };
  std::vector<Found> found;
  std::int64_t total = 0;
  for (size_t i = 0; i < games->size(); ++i) {
    Target t = target_of(*(*games)[i]);
    if (t.archived || t.folder.empty()) continue;
    std::int64_t bytes = folder_junk(t.folder).total;
    if (bytes <= 0) continue;
    total += bytes;
    found.push_back({i, std::move(t.name), bytes});
  }
  // Largest first; the stable sort keeps library order among equals, so sizes 5, 9, 5 come out as
  // 9, then the two 5s in their old order.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.bytes > b.bytes; });
  json list = json::array();
  for (auto& f : found) list.push_back({{"i", f.i}, {"name", std::move(f.name)}, {"bytes", f.bytes}});
  return json_reply({{"total", total}, {"games", std::move(list)}});
}

Reply route_junkclean(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  if (!g) return text(400, "bad index");
  Target t = target_of(*g);
  if (t.archived || t.folder.empty()) return text(400, "not applicable");
  std::int64_t freed = clean_junk(t.folder);
  {
    // Measured again by the next size pass.
    std::lock_guard lk(SIZES_LOCK);
    // Dropped after the cleaning, not before: a size pass running in between could otherwise store
    // the old size again.
    SIZES.erase(t.key);
  }
  return json_reply({{"freed", freed}});
}

Reply route_update_game(Handler& h, const Request& r) {
  const int i = _index(r);
  auto g = h.game_at(i);
  if (!g) return text(400, "bad index");
  GameRecord game = snapshot_of(*g);
  if (game.archived || _busy()) return text(409, "busy");
  json body = parse_or_discard(_body(r));
  if (!body.is_object()) return text(400, "bad request");
  std::string source = trim(str_or(body, "source"));
  if (source.empty()) return text(400, "no source");
  bool is_zip = body.contains("zip") && json_truthy(body["zip"]);
  // A job may have started since the _busy() check above, so the result of begin_job decides, and
  // the thread is spawned only once the job is claimed.
  if (!begin_job({{"state", "preparing"},
                  {"done", 0},
                  {"total", 0},
                  {"count", 1},
                  {"index", 1},
                  {"name", game.name},
                  {"mode", "update"}}))
    return text(409, "busy");
  // Key and source are captured by value because this call returns before the thread is done; `h`
  // is a reference and must outlive the job.
  spawn_job_thread([&h, i, key = game.key, source, is_zip] { run_update_job(h, i, key, source, is_zip); });
  return text(200, "started");
}

void run_update_job(Handler& h, int index, const std::string& key, const std::string& source, bool is_zip) {
  set_job({{"state", "unzipping"},
           {"done", 0},
           {"total", 1},
           {"count", 1},
           {"index", 1},
           {"name", ""},
           {"mode", "update"},
           {"error", ""}});
  // Covers all the work, so that whatever is thrown still ends in "done" with an error; otherwise
  // the job record would be left in an unfinished state.
  try {
    // A rescan between the request and now may have moved the game in the
    // list: the index is only trusted while it still names the same game.
    auto same_game = [&](const GameRecord& r) {
      Target t = target_of(r);
      return t.key == key && !t.archived;
    };
    std::shared_ptr<GameRecord> g = h.game_at(index);
    // A game archived since the request counts as gone too, even when its key matches.
    if (g && !same_game(*g)) g = nullptr;
    if (!g)
      for (const auto& other : *h.games())
        if (same_game(*other)) {
          g = other;
          break;
        }
    if (!g) {
      set_job({{"state", "done"}, {"error", "Game not found"}});
      return;
    }
    GameRecord game = snapshot_of(*g);
    set_job({{"name", game.name}});
    perform_update(game, source, is_zip, [](std::int64_t done, std::int64_t total) {
      // Total is kept at 1 or more, so an unknown size of 0 shows as 0 of 1 and a progress
      // fraction never divides by zero.
      set_job({{"done", done}, {"total", std::max<std::int64_t>(1, total)}});
    });
    // Runs before "done" is set, so a page that reloads on "done" finds the rescanned library.
    scan_and_publish(h);
    set_job({{"state", "done"}});
  } catch (const std::exception& e) {
    set_job({{"state", "done"}, {"error", e.what()}});
  } catch (...) {
    set_job({{"state", "done"}, {"error", "The update failed"}});
  }
}

}  // namespace vyr
