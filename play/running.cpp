/*
 * Tracks which games run now, allowing several sessions of one game at once. `live` keeps the full
 * list per game, and the public set and maps are updated from it under RUNNING_LOCK, showing the
 * last entry. Registering appends a session, unregistering removes it by its process, and both
 * then wake the presence loop.
 */
#include "play/running.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vyr {

std::mutex RUNNING_LOCK;
std::set<std::string> RUNNING;
std::map<std::string, double> RUNNING_SINCE;
std::map<std::string, platform::ProcessPtr> RUNNING_PROC;
Event PRESENCE_WAKE;

namespace {
// Every timed session per game, oldest first; the registry shows the last.
// Guarded by RUNNING_LOCK.
std::map<std::string, std::vector<std::pair<double, platform::ProcessPtr>>> live;
}  // namespace

std::set<std::string> running_keys() {
  std::lock_guard lk(RUNNING_LOCK);
  return RUNNING;
}

platform::ProcessPtr running_proc(const std::string& key) {
  std::lock_guard lk(RUNNING_LOCK);
  auto it = RUNNING_PROC.find(key);
  return it == RUNNING_PROC.end() ? nullptr : it->second;
}

void register_running(const std::string& key, double since, const platform::ProcessPtr& proc) {
  {
    std::lock_guard lk(RUNNING_LOCK);
    live[key].emplace_back(since, proc);
    RUNNING.insert(key);
    RUNNING_SINCE[key] = since;
    RUNNING_PROC[key] = proc;
  }
  // Set after RUNNING_LOCK is released, so a woken waiter does not block on this thread when it
  // reads the registry.
  PRESENCE_WAKE.set();
}

void unregister_running(const std::string& key, const platform::ProcessPtr& proc) {
  {
    std::lock_guard lk(RUNNING_LOCK);
    auto it = live.find(key);
    if (it != live.end()) {
      auto& v = it->second;
      v.erase(std::remove_if(v.begin(), v.end(), [&](const auto& e) { return e.second == proc; }), v.end());
      // Dropping an emptied list keeps back() below valid: a list left in `live` has at least one
      // entry.
      if (v.empty()) live.erase(it);
    }
    // Looked up again because the erase above may have invalidated `it`.
    it = live.find(key);
    if (it == live.end()) {
      RUNNING.erase(key);
      RUNNING_SINCE.erase(key);
      RUNNING_PROC.erase(key);
    } else {
      // With sessions A then B, the end of B puts A back here; if A ends first, B's values are
      // written again unchanged.
      RUNNING_SINCE[key] = it->second.back().first;
      RUNNING_PROC[key] = it->second.back().second;
    }
  }
  PRESENCE_WAKE.set();
}

void reset_running() {
  std::lock_guard lk(RUNNING_LOCK);
  live.clear();
  RUNNING.clear();
  RUNNING_SINCE.clear();
  RUNNING_PROC.clear();
}

}  // namespace vyr
