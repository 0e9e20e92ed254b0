#include "play/monitor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "library/game_config.h"
#include "library/store.h"
#include "library/text.h"
#include "platform/platform.h"
#include "play/running.h"
#include "play/sessions.h"
#include "play/timing.h"

namespace vyr {

namespace {

std::mutex monitors_lock;
std::condition_variable monitors_cv;
int monitors = 0;

// One timed session. Its lock orders the monitor's ticks against the
// closing at program end; it is taken before CONFIG_LOCK, never after.
struct Live {
  std::mutex m;
  std::string key;
  platform::ProcessPtr proc;
  std::shared_ptr<GameRecord> rec;
  PlayTiming timing;
  double start = 0;
  double last = 0;      // end of the last tick
  double pending = 0;   // counted, not yet flushed
  double counted = 0;   // counted and flushed
  double saved_at = 0;  // last flush attempt
  double due = 0;       // pending time that triggers the next flush
  bool closed = false;  // the session was closed; nobody touches it again
};

// The sessions being timed, for the closing at program end.
std::mutex lives_lock;
std::vector<std::shared_ptr<Live>> lives;

void forget(const std::shared_ptr<Live>& s) {
  std::lock_guard lk(lives_lock);
  lives.erase(std::remove(lives.begin(), lives.end(), s), lives.end());
}

void sleep_for(const PlayTiming& t, double seconds) {
  if (t.sleep)
    t.sleep(seconds);
  else
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Whether the tick that ends now counts: not while idle pause is on and the
// last input lies more than idle_limit seconds back.
bool tick_counts(const PlayTiming& t) {
  if (!_idle_pause_enabled()) return true;
  double idle = t.idle ? t.idle() : platform::idle_seconds();
  return !(idle > t.idle_limit);
}

// Adds the pending time to the game's playtime in the config and the record,
// notes the session so far as open, and saves. When the file cannot be
// written, the config keeps its earlier values and false is returned: the
// pending time stays and goes with the next flush, so neither a failing disk
// nor a reload of the config in between loses it. The caller holds s.m.
bool flush(Live& s, double now) {
  std::lock_guard lk(CONFIG_LOCK);
  const bool existed = CONFIG.contains(s.key) && CONFIG[s.key].is_object();
  json& cfg = game_section(s.key);
  const bool had = cfg.contains("playtime");
  const json old = had ? cfg["playtime"] : json();
  const bool had_open = cfg.contains(OPEN_SESSIONS);
  const json old_open = had_open ? cfg[OPEN_SESSIONS] : json();
  const double total = stored_playtime(cfg) + std::max(0.0, s.pending);
  cfg["playtime"] = total;
  put_open_session(cfg, s.start, now - s.start, s.counted + s.pending);
  {
    std::unique_lock rl(RECORDS_LOCK);
    s.rec->playtime = total;
  }
  if (save_config()) return true;
  mark_config_changed(s.key);
  set_or_remove(cfg, "playtime", old, had);
  set_or_remove(cfg, OPEN_SESSIONS, old_open, had_open);
  if (!existed && cfg.empty()) CONFIG.erase(s.key);
  return false;
}

// One tick of the monitor at `now`. Saves after every flush_every seconds of
// counted time, and after as much wall time when ticks stop counting (an
// idle player), so the open session never lags far behind. The caller holds
// s.m.
void tick(Live& s, double now) {
  const PlayTiming& t = s.timing;
  if (tick_counts(t)) s.pending += now - s.last;
  s.last = now;
  if (s.pending < s.due && now - s.saved_at < t.flush_every) return;
  s.saved_at = now;
  if (flush(s, now)) {
    s.counted += s.pending;
    s.pending = 0;
    s.due = t.flush_every;
  } else {
    s.due = s.pending + t.flush_every;
  }
}

// Ends the session at `now`: the last flush, the open record replaced by the
// session record when the session was long enough, in one save. Answers
// whether it was logged. The caller holds s.m.
bool close_session(Live& s, double now, bool count_last_tick) {
  if (count_last_tick && tick_counts(s.timing)) s.pending += now - s.last;
  s.last = now;
  const double dur = now - s.start;
  const bool logged = dur >= s.timing.min_session;
  s.closed = true;
  std::lock_guard lk(CONFIG_LOCK);
  json& cfg = game_section(s.key);
  const double total = stored_playtime(cfg) + std::max(0.0, s.pending);
  cfg["playtime"] = total;
  {
    std::unique_lock rl(RECORDS_LOCK);
    s.rec->playtime = total;
  }
  s.counted += s.pending;
  s.pending = 0;
  drop_open_session(cfg, s.start);
  if (logged) add_session_record(cfg, s.start, dur);
  save_config();
  return logged;
}

}  // namespace

double stored_playtime(const json& section) {
  auto it = section.find("playtime");
  if (it == section.end()) return 0;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    std::string s = trim(it->get_ref<const std::string&>());
    if (s.empty()) return 0;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end && *end == '\0' && std::isfinite(v)) return v;
  }
  return 0;
}

double _idle_seconds() {
  PlayTiming t = play_timing();
  return t.idle ? t.idle() : platform::idle_seconds();
}

bool _idle_pause_enabled() {
  std::lock_guard lk(CONFIG_LOCK);
  auto p = CONFIG.find("_prefs");
  if (p == CONFIG.end() || !p->is_object()) return true;
  auto s = p->find("settings");
  if (s == p->end() || !s->is_object()) return true;
  auto v = s->find("idlePause");
  return !(v != s->end() && v->is_boolean() && !v->get<bool>());
}

void monitor_playtime(const std::string& key, platform::ProcessPtr proc, std::shared_ptr<GameRecord> rec) {
  auto s = std::make_shared<Live>();
  s->key = key;
  s->proc = proc;
  s->rec = rec;
  s->timing = play_timing();
  const PlayTiming& t = s->timing;
  s->start = s->last = s->saved_at = play_now(t);
  s->due = t.flush_every;
  register_running(key, s->start, proc);
  {
    std::lock_guard lk(lives_lock);
    lives.push_back(s);
  }

  bool timing = true;
  try {
    while (platform::game_alive(*proc)) {
      sleep_for(t, t.tick);
      std::lock_guard lk(s->m);
      if (s->closed) break;
      tick(*s, play_now(t));
    }
  } catch (...) {
    // Stop timing but still save what was counted.
    timing = false;
  }

  bool logged = false;
  double dur = 0;
  {
    std::lock_guard lk(s->m);
    if (s->closed) {
      // The program closed the session on its way out.
      forget(s);
      return;
    }
    try {
      logged = close_session(*s, play_now(t), timing);
    } catch (...) {
      s->closed = true;
    }
    dur = s->last - s->start;
  }
  forget(s);
  unregister_running(key, proc);
  std::string name;
  {
    std::shared_lock rl(RECORDS_LOCK);
    name = rec->name;
  }
  publish_summary(logged, name, dur);
}

void close_running_sessions() {
  std::vector<std::shared_ptr<Live>> open;
  {
    std::lock_guard lk(lives_lock);
    open = lives;
  }
  for (const auto& s : open) {
    {
      std::lock_guard lk(s->m);
      if (s->closed) continue;
      try {
        close_session(*s, play_now(s->timing), true);
      } catch (...) {
        s->closed = true;
      }
    }
    unregister_running(s->key, s->proc);
  }
}

void start_monitor(const std::string& key, platform::ProcessPtr proc, std::shared_ptr<GameRecord> rec) {
  {
    std::lock_guard lk(monitors_lock);
    ++monitors;
  }
  // Notified under the lock: a waiter that sees the count reach zero may end
  // the process, and with it the condition variable, right away.
  auto done = [] {
    std::lock_guard lk(monitors_lock);
    --monitors;
    monitors_cv.notify_all();
  };
  try {
    std::thread([key, proc, rec, done] {
      try {
        monitor_playtime(key, proc, rec);
      } catch (...) {
      }
      done();
    }).detach();
  } catch (...) {
    done();
    throw;
  }
}

int active_monitors() {
  std::lock_guard lk(monitors_lock);
  return monitors;
}

bool wait_monitors_done(double seconds) {
  std::unique_lock lk(monitors_lock);
  return monitors_cv.wait_for(lk, std::chrono::duration<double>(seconds), [] { return monitors == 0; });
}

}  // namespace vyr
