// Play statistics: library totals, playtime by engine, the activity of the
// past year by day, the last twelve months, the most played games and the
// current year, computed afresh from the game list and the session logs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/json.h"
#include "library/record.h"

namespace vyr {

// One logged session: start (epoch seconds) and wall-clock length (seconds).
struct StatsSession {
  double t = 0;
  double d = 0;
};

// What the statistics need of one game, copied out of the shared state so
// that the sums run without holding any lock.
struct StatsGame {
  std::string key;
  std::string name;
  std::string engine;
  double playtime = 0;
  bool completed = false;
  bool fav = false;
  std::int64_t size = 0;
  std::vector<StatsSession> sessions;  // only well-formed records, in stored order
};

// The games of `list` in list order with their session logs. Records are
// copied under RECORDS_LOCK and the logs under CONFIG_LOCK, each held only
// for the copy. Log entries the program would never write (not an object, a
// start that is missing, zero or not a positive number, a length that is not
// a number or negative) are left out.
std::vector<StatsGame> stats_snapshot(const GameList& list);

// The statistics document at `now` (epoch seconds). Dates are local dates
// of the process's time zone; a session counts wholly on the day and in the
// month of its start.
json compute_stats(const std::vector<StatsGame>& games, double now);

}  // namespace vyr
