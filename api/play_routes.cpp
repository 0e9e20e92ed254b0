#include "api/play_routes.h"

#include <shared_mutex>

#include "play/launch.h"
#include "play/sessions.h"
#include "play/stats.h"

namespace vyr {

static std::string key_of(const GameRecord& g) {
  std::shared_lock rl(RECORDS_LOCK);
  return g.key;
}

Reply route_launch(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  if (!g) return text(400, "bad index");
  LaunchOutcome out = launch_game(g);
  return text(out.status, out.text);
}

Reply route_stopgame(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  auto [done, reason] = g ? stop_game(key_of(*g)) : std::pair<bool, std::string>{false, "Unknown game."};
  return json_reply({{"ok", done}, {"reason", reason}}, done ? 200 : 409);
}

Reply route_session(Handler&, const Request&) { return json_reply(session_summary()); }

Reply route_gamesessions(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  if (!g) return text(400, "bad index");
  return json_reply(game_sessions(key_of(*g)));
}

// Computed afresh each time: the logs are copied under the config lock and
// summed outside it, so a large library never holds up saves.
Reply route_stats(Handler& h, const Request&) {
  return json_reply(compute_stats(stats_snapshot(*h.games()), now_seconds()));
}

}  // namespace vyr
