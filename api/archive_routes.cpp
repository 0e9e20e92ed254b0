/*
 * Turns web requests into calls on the archive queue and the restore job. A request that names
 * games is checked first against a copy of each record, then against a running archive elsewhere
 * and the set of running games, and only then reaches the queue. The queue controls take a queue
 * id or nothing, make their call and answer with the current progress, so the page sees the result
 * of its click at once.
 */
#include "api/archive_routes.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <shared_mutex>

#include "jobs/job.h"
#include "jobs/queue.h"
#include "play/running.h"

namespace vyr {

namespace {

// A copy of the record as it is now: the queue keeps the game as queued.
GameRecord snapshot_of(const GameRecord& g) {
  // The returned copy is built before the lock is released, so no writer can change the record
  // halfway through.
  std::shared_lock lk(RECORDS_LOCK);
  return g;
}

bool running(const std::string& key) {
  std::lock_guard lk(RUNNING_LOCK);
  return RUNNING.count(key) > 0;
}

// A missing or unreadable id becomes -1, so the queue calls get a number in every case.
std::int64_t qid_of(const Request& r) {
  auto v = r.param("qid");
  return v ? parse_int(*v).value_or(-1) : -1;
}

// What converts to an integer: whole numbers, numbers (cut), numeric text
// and true/false.
std::optional<long long> as_index(const json& v) {
  if (v.is_number_integer() || v.is_number_unsigned()) return v.get<long long>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // The limit lies just under 2^63 (about 9.22e18), so the cast below cannot overflow; NaN and
    // infinity have no integer value at all.
    if (!std::isfinite(d) || std::fabs(d) > 9e18) return std::nullopt;
    return static_cast<long long>(d);
  }
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_string()) return parse_int(v.get<std::string>());
  return std::nullopt;
}

Reply queued(const Enqueued& e) {
  if (e.busy) return text(409, "busy");
  return json_reply({{"added", e.added}});
}

}  // namespace

Reply route_archive(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  if (!g) return text(400, "bad index");
  GameRecord game = snapshot_of(*g);
  if (game.archived) return text(400, "already archived");
  if (_archive_busy_elsewhere()) return text(409, "busy");
  // On this system a running game's files are not locked: archiving would
  // delete them under it.
  if (running(game.key)) return text(409, "running");
  return queued(enqueue_archive({game}));
}

Reply route_archivebulk(Handler& h, const Request& r) {
  json body = parse_or_discard(_body(r));
  if (!body.is_array()) return text(400, "bad");
  // Mixed input settles here: [3, "1", 3.7, true] becomes 1 and 3.
  std::set<long long> indices;  // without repeats, in ascending order
  for (const auto& v : body) {
    auto i = as_index(v);
    // One element that is no number refuses the whole request before anything is queued, while a
    // number outside the list is merely skipped further down.
    if (!i) return text(400, "bad");
    indices.insert(*i);
  }
  if (_archive_busy_elsewhere()) return text(409, "busy");
  std::vector<GameRecord> games;
  // The list is fetched once, so the range check and the lookup use the same one for every index.
  auto list = h.games();
  for (long long i : indices) {
    if (i < 0 || static_cast<size_t>(i) >= list->size()) continue;
    GameRecord game = snapshot_of(*(*list)[static_cast<size_t>(i)]);
    if (game.archived || running(game.key)) continue;
    games.push_back(std::move(game));
  }
  if (games.empty()) return text(400, "nothing");
  return queued(enqueue_archive(games));
}

Reply route_queue_remove(Handler&, const Request& r) {
  queue_remove(qid_of(r));
  return json_reply(progress_object());
}

Reply route_queue_move(Handler&, const Request& r) {
  // Without "dir" the entry moves up; any value other than "up" passes false.
  queue_move(qid_of(r), r.param("dir").value_or("up") == "up");
  return json_reply(progress_object());
}

Reply route_queue_cancel(Handler&, const Request&) {
  queue_cancel();
  return json_reply(progress_object());
}

Reply route_queue_clear(Handler&, const Request&) {
  queue_clear();
  return json_reply(progress_object());
}

Reply route_archiveprogress(Handler&, const Request&) { return json_reply(progress_object()); }

Reply route_restore(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  if (!g) return text(400, "bad index");
  GameRecord game = snapshot_of(*g);
  if (!game.archived) return text(409, "busy");
  if (!start_restore(game.key, game.name, game.size)) return text(409, "busy");
  return text(200, "started");
}

}  // namespace vyr
