// The registry of games that are running now, and the event that tells the
// presence loop about a change.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/process.h"
#include "play/event.h"

namespace vyr {

// All three hold the same keys; guarded by RUNNING_LOCK, which is held only
// to copy, insert or remove entries.
extern std::mutex RUNNING_LOCK;
extern std::set<std::string> RUNNING;                             // game keys
extern std::map<std::string, double> RUNNING_SINCE;               // session start, epoch seconds
extern std::map<std::string, platform::ProcessPtr> RUNNING_PROC;  // the launched process

// Set whenever a game enters or leaves the registry; the presence loop waits
// on it and clears it after each wake.
extern Event PRESENCE_WAKE;

// A copy of the running set, taken under its lock.
std::set<std::string> running_keys();
// The process the registry names for a game; null when it is not running.
platform::ProcessPtr running_proc(const std::string& key);

// A timed session of `key` begins or ends. When two timed processes of one
// game run at once, the registry names the newer one, and falls back to the
// other when that one ends first. Both set PRESENCE_WAKE.
void register_running(const std::string& key, double since, const platform::ProcessPtr& proc);
void unregister_running(const std::string& key, const platform::ProcessPtr& proc);

// Empties the registry (tests).
void reset_running();

}  // namespace vyr
