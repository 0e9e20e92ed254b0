/*
 * Starts a game's executable and records the launch. launch_game copies what it needs from the
 * record, turns down archived games and missing executables, starts the process, then updates
 * config and record and hands the process to a monitor thread. The launch options decide whether
 * the launch is private and whether the start follows child processes.
 */
#include "play/launch.h"

#include <filesystem>
#include <mutex>
#include <shared_mutex>

#include "library/game_config.h"
#include "library/store.h"
#include "library/text.h"
#include "platform/process.h"
#include "play/monitor.h"
#include "play/timing.h"

namespace vyr {

std::set<std::string> parse_launch_opts(std::string_view opts) {
  std::set<std::string> out;
  size_t at = 0;
  // The end of the string acts as a last comma: "a, B" (size 4) gives "a" and " B", then `at`
  // becomes 5 and the loop ends.
  while (at <= opts.size()) {
    size_t comma = opts.find(',', at);
    if (comma == std::string_view::npos) comma = opts.size();
    std::string code = to_lower(trim(opts.substr(at, comma - at)));
    if (!code.empty()) out.insert(std::move(code));
    at = comma + 1;
  }
  return out;
}

LaunchOutcome launch_game(const std::shared_ptr<GameRecord>& game) {
  std::string key, exe, version, opts;
  bool archived = false;
  {
    std::shared_lock rl(RECORDS_LOCK);
    key = game->key;
    exe = game->exe;
    version = game->version;
    opts = game->launchopts;
    archived = game->archived;
  }
  if (archived || exe.empty()) return {409, "archived"};
  std::error_code ec;
  if (!std::filesystem::is_regular_file(exe, ec)) return {500, "Executable not found"};
  const std::set<std::string> codes = parse_launch_opts(opts);
  const bool is_private = codes.count("private") > 0;
  // Timed to the end of everything it starts, for games that start through a
  // launcher which exits at once. An untimed launch needs no keeper.
  const bool follow = !is_private && codes.count("follow") > 0;

  platform::StartResult started = platform::start_game(exe, follow);
  if (!started.process) return {500, started.error};

  // The game is already running here, so a 500 from the catch below means the bookkeeping failed,
  // not the start.
  try {
    const double now = play_now(play_timing());
    {
      // CONFIG_LOCK comes before RECORDS_LOCK, as in the monitor's flush; the reverse order could
      // deadlock against it.
      std::lock_guard lk(CONFIG_LOCK);
      json& cfg = game_section(key);
      if (!version.empty()) cfg["seen_version"] = version;
      // A private launch stores no played time, though seen_version above is still updated.
      if (!is_private) cfg["played"] = now;
      {
        std::unique_lock rl(RECORDS_LOCK);
        game->updated = false;
        if (!is_private) game->played = now;
      }
      save_config();
    }
    if (!is_private) start_monitor(key, started.process, game);
  } catch (const std::exception& e) {
    return {500, e.what()};
  }
  return {};
}

}  // namespace vyr
