// The per-game session log and the summary of the last finished session.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "library/json.h"

namespace vyr {

// {"id": 0} at start; emptied when a timed game exits, then filled with
// {"id", "name", "dur"} when the session was long enough to be logged.
extern json SESSION;
extern std::mutex SESSION_LOCK;

inline constexpr size_t SESSIONS_KEPT = 1000;
inline constexpr size_t SESSIONS_SHOWN = 60;

// The next value of the session counter (1, 2, 3 ... since program start).
long long _session_seq();

// A copy of the summary.
json session_summary();
// Replaces the summary after a session of `dur` seconds; `logged` says
// whether it was long enough to count.
void publish_summary(bool logged, const std::string& name, double dur);

// Appends {"t", "d"} to the game's log (keeping the newest SESSIONS_KEPT)
// and saves. Takes CONFIG_LOCK.
void append_session(const std::string& key, double start, double dur);

// The game's log, newest first, at most `limit` entries. Takes CONFIG_LOCK.
json game_sessions(const std::string& key, size_t limit = SESSIONS_SHOWN);

// Back to the start state (tests).
void reset_sessions();

}  // namespace vyr
