#include "play/sessions.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "library/game_config.h"
#include "library/store.h"

namespace vyr {

json SESSION = json::object({{"id", 0}});
std::mutex SESSION_LOCK;

namespace {
std::atomic<long long> session_counter{0};
}

long long _session_seq() { return ++session_counter; }

json session_summary() {
  std::lock_guard lk(SESSION_LOCK);
  return SESSION;
}

void publish_summary(bool logged, const std::string& name, double dur) {
  json s = json::object();
  if (logged) s = {{"id", _session_seq()}, {"name", name}, {"dur", dur}};
  std::lock_guard lk(SESSION_LOCK);
  SESSION = std::move(s);
}

void append_session(const std::string& key, double start, double dur) {
  std::lock_guard lk(CONFIG_LOCK);
  json& cfg = game_section(key);
  json list = cfg.contains("sessions") && cfg["sessions"].is_array() ? cfg["sessions"] : json::array();
  list.push_back({{"t", static_cast<long long>(start)}, {"d", static_cast<long long>(dur)}});
  if (list.size() > SESSIONS_KEPT) list.erase(list.begin(), list.end() - static_cast<long>(SESSIONS_KEPT));
  cfg["sessions"] = std::move(list);
  save_config();
}

json game_sessions(const std::string& key, size_t limit) {
  json list;
  {
    std::lock_guard lk(CONFIG_LOCK);
    const json& cfg = game_config(key);
    auto it = cfg.find("sessions");
    list = it != cfg.end() && it->is_array() ? *it : json::array();
  }
  std::vector<json> v(list.begin(), list.end());
  auto start_of = [](const json& e) { return e.is_object() ? num_or(e, "t", 0) : 0.0; };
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
