// Shared set-up for the play-session tests: fake games are small shell
// scripts, and the monitor runs on a clock the test drives.
#pragma once

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#endif

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "library/store.h"
#include "platform/process.h"
#include "play/monitor.h"
#include "play/running.h"
#include "play/sessions.h"
#include "play/timing.h"
#include "tests/support/fixture.h"

namespace vyr::test {

class PlaySandbox : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    reset_running();
    reset_sessions();
    PRESENCE_WAKE.clear();
    set_play_timing(PlayTiming{});
  }
  void TearDown() override {
    // Fake games a failed check left behind must not outlive the test.
#ifdef _WIN32
    std::string error;
    for (const auto& p : started_)
      if (p->running()) platform::end_process(*p, error);
#else
    for (const auto& p : started_)
      if (p->running()) ::kill(-p->pid(), SIGKILL);
    // Only what still runs inside this test's folder: an id may have been
    // reused by now.
    for (pid_t pid : strays_) {
      std::error_code ec;
      fs::path cwd = fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec);
      if (!ec && cwd.string().rfind(base.string(), 0) == 0) ::kill(pid, SIGKILL);
    }
#endif
    wait_monitors_done(15);
    set_play_timing(PlayTiming{});
    reset_running();
    Sandbox::TearDown();
  }

  // Back to a clean state between the cases of one test.
  void fresh() {
    wait_monitors_done(15);
    reset_running();
    reset_sessions();
    PRESENCE_WAKE.clear();
    set_play_timing(PlayTiming{});
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG = json::object();
    mark_config_changed();
  }

  // Real time at a quick pace: a check every 50 ms, sessions logged from
  // `min_session` seconds on.
  static void quick_timing(double min_session = 0) {
    PlayTiming timing;
    timing.tick = 0.05;
    timing.min_session = min_session;
    set_play_timing(timing);
  }

#ifndef _WIN32
  // A fake game: `body` after a "#!/bin/sh" line, with the run bit.
  fs::path script(const std::string& rel, const std::string& body) {
    fs::path p = write(rel, "#!/bin/sh\n" + body + "\n");
    ::chmod(p.c_str(), 0755);
    return p;
  }
#endif

  static GameRecord record(const std::string& name, const fs::path& exe) {
    GameRecord g;
    g.name = name;
    g.key = game_key(exe.parent_path());
    g.folder = exe.parent_path().string();
    g.exe = exe.string();
    return g;
  }

 public:
  platform::ProcessPtr track(platform::ProcessPtr p) {
    if (p) started_.push_back(p);
    return p;
  }
  std::vector<platform::ProcessPtr> started_;
  std::vector<pid_t> strays_;  // processes the fake games started

 protected:

  json entry(const std::string& key) const {
    json c = config_file();
    return c.contains(key) ? c[key] : json::object();
  }
};

// A wall clock that moves only when the monitor sleeps. `on_tick` runs after
// each step with the seconds since the start.
struct VirtualClock {
  double start = 1'700'000'000.25;
  double t = start;
  std::function<void(double)> on_tick;

  void install(PlayTiming timing) {
    timing.now = [this] { return t; };
    timing.sleep = [this](double d) {
      t += d;
      if (on_tick) on_tick(t - start);
    };
    set_play_timing(std::move(timing));
  }
};

#ifndef _WIN32
// Gone, or a zombie that only waits for its parent to collect it.
inline bool process_gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  auto close = line.rfind(')');
  return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

// Ends a fake game and waits until it is reaped, so that the monitor sees the
// exit on its next check.
inline void end_now(const platform::ProcessPtr& p) {
  if (!p->running()) return;
  ::kill(p->pid(), SIGKILL);
  p->wait_exit(10);
}
#endif

}  // namespace vyr::test
