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

// Adds {"t", "d"} to a game's config entry `section`, in start order, keeping
// the newest SESSIONS_KEPT. The caller holds CONFIG_LOCK and saves.
void add_session_record(json& section, double start, double dur);

// The open-session records of a game's entry: one per session that is being
// timed, {"t": its start with fraction, "d": wall seconds so far, "c":
// counted seconds so far}, written with every flush and removed when the
// session ends, so that a run of the program that ends without closing its
// sessions (a crash, a kill, a power cut) still leaves them behind. The
// playtime they stand for is already in "playtime". Callers hold CONFIG_LOCK.
inline constexpr const char* OPEN_SESSIONS = "opensessions";
void put_open_session(json& section, double start, double wall, double counted);
void drop_open_session(json& section, double start);

// At start: every open-session record left behind becomes a session record
// when it reaches `min_session` seconds, and is removed; saves when anything
// changed. Takes CONFIG_LOCK.
void recover_open_sessions(double min_session);

// The game's log, newest first, at most `limit` entries. Takes CONFIG_LOCK.
json game_sessions(const std::string& key, size_t limit = SESSIONS_SHOWN);

// Back to the start state (tests).
void reset_sessions();

}  // namespace vyr
