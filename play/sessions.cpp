/*
 * Keeps each game's session history in the config and the last-session summary in memory. While a
 * game is timed, its section holds an open record, found again by its start; at the end that
 * record is dropped and a finished one added. Open records still present when
 * recover_open_sessions runs become finished ones. The helpers that take a section do not lock;
 * their callers hold CONFIG_LOCK.
 */
#include "play/sessions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <vector>

#include "library/game_config.h"
#include "library/session_log.h"
#include "library/store.h"

namespace vyr {

json SESSION = json::object({{"id", 0}});
std::mutex SESSION_LOCK;

namespace {
std::atomic<long long> session_counter{0};
}

// The first id handed out is 1, so the 0 that SESSION starts with stands apart from a logged
// session.
long long _session_seq() { return ++session_counter; }

json session_summary() {
  std::lock_guard lk(SESSION_LOCK);
  return SESSION;
}

void publish_summary(bool logged, const std::string& name, double dur) {
  json s = json::object();
  // An unlogged session publishes an empty object, which replaces the previous summary and uses up
  // no id.
  if (logged) s = {{"id", _session_seq()}, {"name", name}, {"dur", dur}};
  std::lock_guard lk(SESSION_LOCK);
  SESSION = std::move(s);
}

void add_session_record(json& section, double start, double dur) {
  json list = json::array();
  if (auto it = section.find("sessions"); it != section.end() && (it->is_array() || is_packed_sessions(*it)))
    list = sessions_plain(*it);
  const auto t = static_cast<long long>(start);
  // Normally the newest; a session recovered at start may be older than one
  // of a game that ran beside it.
  auto at = list.end();
  // With t = 200 and stored starts 100, 150 and 300, the walk passes 300 and stops at 150, so the
  // record lands between them. An entry that is not an object also stops it.
  while (at != list.begin()) {
    auto prev = std::prev(at);
    if (!prev->is_object() || num_or(*prev, "t", 0) <= static_cast<double>(t)) break;
    at = prev;
  }
  list.insert(at, json{{"t", t}, {"d", static_cast<long long>(dur)}});
  // Cuts from the front, where the oldest starts are, so a very old recovered record may be
  // dropped again at once.
  if (list.size() > SESSIONS_KEPT) list.erase(list.begin(), list.end() - static_cast<long>(SESSIONS_KEPT));
  // Kept packed whenever the list allows it: most of a played library's
  // config is its session records.
  pack_sessions(list);
  section["sessions"] = std::move(list);
}

// `d` takes the wall time and `c` the counted playtime; recovery reads back only `t` and `d`.
void put_open_session(json& section, double start, double wall, double counted) {
  json record = {{"t", start}, {"d", std::max(0.0, wall)}, {"c", std::max(0.0, counted)}};
  auto it = section.find(OPEN_SESSIONS);
  if (it == section.end() || !it->is_array()) {
    section[OPEN_SESSIONS] = json::array({std::move(record)});
    return;
  }
  // The start is stored unrounded and the monitor passes the same double at each flush, so exact
  // equality finds the session's record.
  for (json& e : *it)
    if (e.is_object() && num_or(e, "t", 0) == start) {
      e = std::move(record);
      return;
    }
  it->push_back(std::move(record));
}

void drop_open_session(json& section, double start) {
  auto it = section.find(OPEN_SESSIONS);
  if (it == section.end()) return;
  if (it->is_array()) {
    auto& list = *it;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const json& e) { return e.is_object() && num_or(e, "t", 0) == start; }),
               list.end());
    if (!list.empty()) return;
  }
  // Reached when the list has run empty or the value was no array; either way the key goes.
  section.erase(it);
}

// Playtime is left alone here, because the monitor's flush saves it together with the open record.
void recover_open_sessions(double min_session) {
  std::lock_guard lk(CONFIG_LOCK);
  if (!CONFIG.is_object()) return;
  bool changed = false;
  std::vector<std::string> emptied;
  for (auto& [key, section] : CONFIG.items()) {
    if (is_special_key(key) || !section.is_object()) continue;
    auto it = section.find(OPEN_SESSIONS);
    if (it == section.end()) continue;
    // Copied first, since the erase below destroys the value. Records that then turn out malformed
    // or too short are thus gone too.
    const json open = it->is_array() ? *it : json::array();
    section.erase(it);
    mark_config_changed(key);
    changed = true;
    for (const json& e : open) {
      if (!e.is_object()) continue;
      const json* t = e.contains("t") ? &e["t"] : nullptr;
      const json* d = e.contains("d") ? &e["d"] : nullptr;
      if (!t || !d || !t->is_number() || !d->is_number()) continue;
      const double start = t->get<double>(), wall = d->get<double>();
      if (start > 0 && std::isfinite(wall) && wall >= min_session) add_session_record(section, start, wall);
    }
    if (section.empty()) emptied.push_back(key);
  }
  // Erased only now, because removing a key inside the loop would invalidate the iteration over
  // CONFIG.
  for (const auto& key : emptied) CONFIG.erase(key);
  if (changed) save_config();
}

json game_sessions(const std::string& key, size_t limit) {
  json list;
  {
    std::lock_guard lk(CONFIG_LOCK);
    const json& cfg = game_config(key);
    auto it = cfg.find("sessions");
    list = it != cfg.end() && (it->is_array() || is_packed_sessions(*it)) ? sessions_plain(*it) : json::array();
  }
  std::vector<json> v(list.begin(), list.end());
  auto start_of = [](const json& e) { return e.is_object() ? num_or(e, "t", 0) : 0.0; };
  // Newest first, sorted on a copy after CONFIG_LOCK is released. Being stable, it keeps equal
  // starts in stored order; entries without a usable start sort as 0.
  std::stable_sort(v.begin(), v.end(), [&](const json& a, const json& b) { return start_of(a) > start_of(b); });
  json out = json::array();
  for (size_t i = 0; i < v.size() && i < limit; ++i) out.push_back(std::move(v[i]));
  return out;
}

void reset_sessions() {
  session_counter = 0;
  std::lock_guard lk(SESSION_LOCK);
  SESSION = json::object({{"id", 0}});
}

}  // namespace vyr
