// Timing one launched game while its process lives.
#pragma once

#include <memory>
#include <string>

#include "library/record.h"
#include "platform/process.h"

namespace vyr {

// The body of one monitor thread: registers the game as running, adds the
// counted time to its playtime every flush_every seconds and at the end
// (keeping the session so far as an open-session record in the config),
// then logs the session and fills the last-session summary.
void monitor_playtime(const std::string& key, platform::ProcessPtr proc, std::shared_ptr<GameRecord> rec);

// At program end: adds the counted time of every game being timed to its
// playtime and closes its session (logged when long enough), so nothing is
// lost to the exit. The games keep running; their monitors stop without
// touching them again.
void close_running_sessions();

// Runs monitor_playtime on a thread of its own that does not keep the program
// alive. Throws std::system_error when no thread can be started.
void start_monitor(const std::string& key, platform::ProcessPtr proc, std::shared_ptr<GameRecord> rec);

// Monitors running now, and a wait until none runs (tests).
int active_monitors();
bool wait_monitors_done(double seconds);

// Seconds since the last keyboard or mouse input, as the timing says.
double _idle_seconds();
// The "idlePause" setting: on unless it is stored as false.
bool _idle_pause_enabled();

// The stored playtime read as a number: a number as it is, a string holding a
// number as that number, anything else as 0. The caller holds CONFIG_LOCK.
double stored_playtime(const json& section);

}  // namespace vyr
