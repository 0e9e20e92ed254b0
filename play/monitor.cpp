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

// Adds `delta` seconds to the game's playtime in the config and the record and
// saves. When the file cannot be written and `undo_on_failure` is set, the
// config keeps its earlier value and false is returned: the caller keeps the
// time and adds it with its next flush, so neither a failing disk nor a
// reload of the config in between loses it. Without `undo_on_failure` (the
// last flush of a session) the time stays in memory for the next save.
bool flush(const std::string& key, double delta, GameRecord& rec, bool undo_on_failure) {
  std::lock_guard lk(CONFIG_LOCK);
  const bool existed = CONFIG.contains(key) && CONFIG[key].is_object();
  json& cfg = game_section(key);
  const bool had = cfg.contains("playtime");
  const json old = had ? cfg["playtime"] : json();
  const double total = stored_playtime(cfg) + std::max(0.0, delta);
  cfg["playtime"] = total;
  {
    std::unique_lock rl(RECORDS_LOCK);
    rec.playtime = total;
  }
  if (save_config()) return true;
  if (undo_on_failure) {
    if (had)
      cfg["playtime"] = old;
    else
      cfg.erase("playtime");
    if (!existed && cfg.empty()) CONFIG.erase(key);
  }
  return false;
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
  const PlayTiming t = play_timing();
  double last = play_now(t);
  const double start = last;
  register_running(key, start, proc);

  double pending = 0;
  double due = t.flush_every;  // pending time that triggers the next flush
  bool timing = true;
  try {
    while (proc->running()) {
      sleep_for(t, t.tick);
      double now = play_now(t);
      if (tick_counts(t)) pending += now - last;
      last = now;
      if (pending >= due) {
        if (flush(key, pending, *rec, true)) {
          pending = 0;
          due = t.flush_every;
        } else {
          due = pending + t.flush_every;
        }
      }
    }
  } catch (...) {
    // Stop timing but still save what was counted.
    timing = false;
  }
  try {
    if (timing) {
      double now = play_now(t);
      if (tick_counts(t)) pending += now - last;
    }
    flush(key, pending, *rec, false);
  } catch (...) {
  }

  unregister_running(key, proc);
  const double dur = play_now(t) - start;
  const bool logged = dur >= t.min_session;
  try {
    if (logged) append_session(key, start, dur);
  } catch (...) {
  }
  std::string name;
  {
    std::shared_lock rl(RECORDS_LOCK);
    name = rec->name;
  }
  publish_summary(logged, name, dur);
}

void start_monitor(const std::string& key, platform::ProcessPtr proc, std::shared_ptr<GameRecord> rec) {
  {
    std::lock_guard lk(monitors_lock);
    ++monitors;
  }
  auto done = [] {
    {
      std::lock_guard lk(monitors_lock);
      --monitors;
    }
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
