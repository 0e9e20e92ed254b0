// Timing of play sessions on a clock the test drives.
#include <gtest/gtest.h>

#include <fstream>

#include "library/paths.h"
#include "library/session_log.h"
#include "library/store.h"
#include "tests/play/play_fixture.h"

namespace vyr::test {
namespace {

using Monitor = PlaySandbox;

// Starts a fake game that waits until it is killed, publishes it and returns
// its process.
struct Played {
  // The same object as in the published list, so a test sees the monitor's changes to the record
  // through it.
  std::shared_ptr<GameRecord> rec;
  platform::ProcessPtr proc;
};

Played start_waiting_game(PlaySandbox& sb, fs::path exe, const std::string& name = "Moonlit Tales") {
  GameRecord g;
  g.name = name;
  // The key comes from the game's folder, which is why the tests can name it outright:
  // "Moonlit_Tales-0.4" becomes "moonlit_tales-0.4".
  g.key = game_key(exe.parent_path());
  g.exe = exe.string();
  GameList list{std::make_shared<GameRecord>(g)};
  HANDLER.publish(list, {});
  HANDLER.ready = true;
  auto started = platform::start_game(exe);
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in a
  // function that returns one.
  EXPECT_TRUE(started.process) << started.error;
  return {list[0], sb.track(started.process)};
}

TEST_F(Monitor, SessionsShorterThanTheMinimumAreTimedButNotLogged) {
  struct Case {
    double length;
    bool logged;
  };
  // The lengths lie just below, at and just above the minimum: 39 s is not logged, 40 s already
  // is.
  for (Case c : {Case{39, false}, Case{40, true}, Case{41, true}}) {
    SCOPED_TRACE(c.length);
    fresh();
    fs::path exe = script("c" + std::to_string(int(c.length)) + "/Moonlit_Tales-0.4/Game.exe", "exec sleep 1000");
    Played p = start_waiting_game(*this, exe);
    VirtualClock clock;
    // Starts at -1, so a tick that never came cannot pass for a stored time of 0.
    double on_disk_at_30 = -1;
    bool running_seen = false, wake_at_start = false;
    clock.on_tick = [&](double s) {
      if (s == 1) {
        // The wake-up set at the start is noted and then cleared, so finding it set after the run
        // proves that the end of the game set it again.
        wake_at_start = PRESENCE_WAKE.is_set();
        PRESENCE_WAKE.clear();
        running_seen = running_keys().count("moonlit_tales-0.4") == 1 &&
                       call(get("/state")).body.find("\"running\":true") != std::string::npos;
      }
      // At 30 s the file still shows the 20 s of the last flush; the ten seconds since are not on
      // disk yet.
      if (s == 30) on_disk_at_30 = num_or(entry("moonlit_tales-0.4"), "playtime", -1);
      // Ending the game within the tick at c.length still counts that tick, so the play time comes
      // out as exactly c.length.
      if (s >= c.length) end_now(p.proc);
    };
    PlayTiming timing;
    // One-second ticks are needed to meet the odd lengths 39 and 41 exactly.
    timing.tick = 1;
    clock.install(timing);

    // Runs in this thread until the game is gone, calling on_tick as the virtual clock advances,
    // so the checks below need no waiting.
    monitor_playtime("moonlit_tales-0.4", p.proc, p.rec);

    EXPECT_TRUE(running_seen);
    EXPECT_TRUE(wake_at_start);
    EXPECT_TRUE(PRESENCE_WAKE.is_set());  // set again when the game left
    EXPECT_TRUE(running_keys().empty());
    EXPECT_EQ(on_disk_at_30, 20);  // flushed after 20 counted seconds
    json e = entry("moonlit_tales-0.4");
    EXPECT_DOUBLE_EQ(num_or(e, "playtime"), c.length);
    EXPECT_DOUBLE_EQ(p.rec->playtime, c.length);
    json summary = json::parse(call(get("/session")).body);
    if (c.logged) {
      ASSERT_TRUE(e["sessions"].is_array());
      ASSERT_EQ(e["sessions"].size(), 1u);
      // The start is stored in whole seconds of the virtual clock, and the duration as a whole
      // number.
      EXPECT_EQ(e["sessions"][0], json({{"t", 1'700'000'000}, {"d", static_cast<int>(c.length)}}));
      EXPECT_EQ(summary, json({{"id", 1}, {"name", "Moonlit Tales"}, {"dur", c.length}}));
    } else {
      // Too short a play leaves no "sessions" field at all, and the summary stays an empty object,
      // though the play time above was kept.
      EXPECT_FALSE(e.contains("sessions"));
      EXPECT_EQ(summary, json::object());
    }
  }
}

TEST_F(Monitor, SummaryIdsFollowTheSessionSequence) {
  // Before any session the reply holds the id 0 alone; the logged sessions then count up from 1.
  EXPECT_EQ(json::parse(call(get("/session")).body), json({{"id", 0}}));
  fs::path exe = script("G/Game.exe", "exec sleep 1000");
  for (int round = 1; round <= 2; ++round) {
    Played p = start_waiting_game(*this, exe, "Round " + std::to_string(round));
    VirtualClock clock;
    clock.on_tick = [&](double s) {
      // Each round lasts 60 s, above the minimum, so two rounds leave two sessions and 120 s under
      // the same key.
      if (s >= 60) end_now(p.proc);
    };
    PlayTiming timing;
    timing.tick = 2;
    clock.install(timing);
    monitor_playtime("g", p.proc, p.rec);
    json s = session_summary();
    EXPECT_EQ(s["id"], round);
    EXPECT_EQ(s["name"], "Round " + std::to_string(round));
  }
  EXPECT_EQ(entry("g")["sessions"].size(), 2u);
  EXPECT_DOUBLE_EQ(num_or(entry("g"), "playtime"), 120);
}

TEST_F(Monitor, LauncherThatHandsOverIsTimedUntilItsOwnExit) {
  // The stub leaves only once the first tick has begun, so a slow start of the
  // timing (sanitizers, a busy machine) cannot find it already gone.
  fs::path exe = script("Stub/Game.exe",
                        "sleep 1000 &\necho $! > child.pid\n"
                        "while [ ! -e go ]; do sleep 0.01; done\nexit 0");
  Played p = start_waiting_game(*this, exe);
  VirtualClock clock;
  // The first tick creates "go" and then waits for the stub to exit, so the exit falls within that
  // tick. One tick of 2 s is counted, which is too short for a session.
  clock.on_tick = [&](double) {
    std::ofstream(exe.parent_path() / "go").put('1');
    p.proc->wait_exit(10);
  };
  clock.install(PlayTiming{});
  monitor_playtime("stub", p.proc, p.rec);

  json e = entry("stub");
  EXPECT_DOUBLE_EQ(num_or(e, "playtime"), 2);  // one tick
  EXPECT_FALSE(e.contains("sessions"));
  EXPECT_EQ(session_summary(), json::object());
  // The child it started lives on, untimed.
  pid_t child = static_cast<pid_t>(std::stol(read(exe.parent_path() / "child.pid")));
  strays_.push_back(child);
  // Signal 0 sends nothing and only checks that the process exists.
  EXPECT_EQ(::kill(child, 0), 0);
}

TEST_F(Monitor, IdlePauseCountsOnlyTheFirstThreeIdleMinutes) {
  struct Case {
    json setting;  // value of idlePause; null: not stored
    double counted;
  };
  // Two active minutes, ten idle ones, then two active ones again. With the
  // pause on, ticks stop counting once the last input is more than 180 s old;
  // the tick in which input resumes counts again.
  const Case cases[] = {{json(), 300 + 2 + 120}, {true, 422}, {"no", 422}, {false, 840}};
  // Of the four settings just the stored false turns the pause off and counts all 840 s. Unset,
  // true and the text "no" all leave it on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting.dump());
    fresh();
    if (!c.setting.is_null()) {
      // CONFIG is shared with other threads, so it is changed under its lock.
      std::lock_guard lk(CONFIG_LOCK);
      CONFIG["_prefs"] = {{"settings", {{"idlePause", c.setting}}}};
      mark_config_changed();
    }
    fs::path exe = script("c" + c.setting.dump() + "/Idle/Game.exe", "exec sleep 1000");
    Played p = start_waiting_game(*this, exe);
    VirtualClock clock;
    clock.on_tick = [&](double s) {
      if (s >= 840) end_now(p.proc);
    };
    PlayTiming timing;
    // With ticks of 2 s, those up to 300 count, as the last input at 120 is then exactly 180 s
    // old. Those from 302 to 718 do not. The tick at 720 sees the input of 719 and adds 2 s, and
    // those from 722 to 840 add 120, giving 422.
    timing.idle = [&clock] {
      double s = clock.t - clock.start;
      // After 719 no further input comes, but at 840 it is only 121 s old, still within the limit.
      double last_input = s < 120 ? s : s < 719 ? 120 : 719;
      return s - last_input;
    };
    clock.install(timing);
    monitor_playtime("idle", p.proc, p.rec);

    json e = entry("idle");
    EXPECT_DOUBLE_EQ(num_or(e, "playtime"), c.counted);
    ASSERT_EQ(e["sessions"].size(), 1u);
    EXPECT_EQ(e["sessions"][0]["d"], 840);  // wall clock, idle included
    EXPECT_EQ(session_summary()["dur"], 840);
  }
}

TEST_F(Monitor, SessionLogKeepsTheNewestThousandAndShowsSixty) {
  {
    std::lock_guard lk(CONFIG_LOCK);
    json list = json::array();
    // Fills the log to its limit with the start times 1 to 1000, so the session played below is
    // one too many.
    for (int t = 1; t <= 1000; ++t) list.push_back({{"t", t}, {"d", 50}});
    CONFIG["log"] = {{"sessions", list}};
    mark_config_changed();
  }
  fs::path exe = script("Log/Game.exe", "exec sleep 1000");
  Played p = start_waiting_game(*this, exe);
  VirtualClock clock;
  // The fraction shows that the stored start is cut and not rounded: it must read 2'000'000'000.
  clock.start = clock.t = 2'000'000'000.9;
  clock.on_tick = [&](double s) {
    if (s >= 44) end_now(p.proc);
  };
  clock.install(PlayTiming{});
  monitor_playtime("log", p.proc, p.rec);

  json stored = entry("log")["sessions"];
  ASSERT_EQ(stored.size(), 1000u);
  // Session 1001 pushed out the oldest, which began at 1, so the log now opens with 2.
  EXPECT_EQ(stored.front()["t"], 2);
  EXPECT_EQ(stored.back(), json({{"t", 2'000'000'000}, {"d", 44}}));

  Reply r = call(get("/gamesessions?i=0"));
  ASSERT_EQ(r.status, 200);
  json shown = json::parse(r.body);
  ASSERT_EQ(shown.size(), 60u);
  EXPECT_EQ(shown[0]["t"], 2'000'000'000);
  EXPECT_EQ(shown[1]["t"], 1000);
  // The new session comes first, then 1000 and downwards, so place 59 holds 1000 - 58 = 942.
  EXPECT_EQ(shown[59]["t"], 942);
}

TEST_F(Monitor, SessionLogIsSortedNewestFirstKeepingTies) {
  {
    std::lock_guard lk(CONFIG_LOCK);
    mark_config_changed();
    // Two entries share the time 5 and one has no time. In the reply the pair keeps its stored
    // order, d 1 before d 2, and the entry without a time comes last.
    CONFIG["g"] = {{"sessions", json::array({{{"t", 5}, {"d", 1}},
                                             {{"d", 3}},
                                             {{"t", 9}, {"d", 1}},
                                             {{"t", 5}, {"d", 2}}})}};
  }
  GameRecord g;
  g.key = "g";
  publish({g});
  json shown = json::parse(call(get("/gamesessions?i=0")).body);
  EXPECT_EQ(shown, json::parse(R"([{"t":9,"d":1},{"t":5,"d":1},{"t":5,"d":2},{"d":3}])"));
  // The list holds one game, so index 1 is out of range; leaving the index out is refused as well.
  EXPECT_EQ(call(get("/gamesessions?i=1")).status, 400);
  EXPECT_EQ(call(get("/gamesessions?i=1")).body, "bad index");
  EXPECT_EQ(call(get("/gamesessions")).status, 400);
}

TEST_F(Monitor, StoredPlaytimeThatIsNotANumberLosesNoTime) {
  // Numbers and texts that read as numbers are added to, so "100" and 10 s give 110, and " 7.5 "
  // gives 17.5 despite its blanks. Everything else here counts as 0, true included.
  const std::pair<json, double> cases[] = {
      {json(), 10}, {55.5, 65.5}, {"100", 110}, {" 7.5 ", 17.5}, {"abc", 10}, {json::object(), 10}, {true, 10}};
  for (const auto& [stored, expected] : cases) {
    SCOPED_TRACE(stored.dump());
    fresh();
    {
      std::lock_guard lk(CONFIG_LOCK);
      // The "notes" field shows that the monitor changes its own values and leaves the rest of the
      // entry alone.
      CONFIG["odd"] = {{"notes", "kept"}, {"playtime", stored}};
      mark_config_changed();
    }
    fs::path exe = script("c" + std::to_string(expected) + stored.dump() + "/Odd/Game.exe", "exec sleep 1000");
    Played p = start_waiting_game(*this, exe);
    VirtualClock clock;
    clock.on_tick = [&](double s) {
      if (s >= 10) end_now(p.proc);
    };
    clock.install(PlayTiming{});
    monitor_playtime("odd", p.proc, p.rec);
    json e = entry("odd");
    EXPECT_DOUBLE_EQ(num_or(e, "playtime", -1), expected);
    EXPECT_EQ(e["notes"], "kept");
  }
}

TEST_F(Monitor, FailedSavesKeepTheTimeForTheNextFlush) {
  for (bool disk_recovers : {true, false}) {
    SCOPED_TRACE(disk_recovers);
    fresh();
    // A folder where the config file belongs makes every save fail.
    write(".vyrlibrary.json/blocker");
    fs::path exe = script(std::string(disk_recovers ? "a" : "b") + "/Disk/Game.exe", "exec sleep 1000");
    Played p = start_waiting_game(*this, exe);
    VirtualClock clock;
    double shown_at_21 = -1;
    clock.on_tick = [&](double s) {
      // The flush at 20 s cannot be saved, yet the record in memory must already show the 20 s.
      if (s == 21) shown_at_21 = p.rec->playtime;
      if (s == 25) {
        if (disk_recovers) fs::remove_all(CONFIG_PATH);
        // A reload from disk in between (as a rescan does) must not lose it.
        std::lock_guard lk(CONFIG_LOCK);
        // Those 20 s are wiped from CONFIG as well, so the final 45 is reached only if the monitor
        // itself remembers what was never saved.
        CONFIG = json::object();
        mark_config_changed();
      }
      // 45 s is above the minimum, so a session must be logged too.
      if (s >= 45) end_now(p.proc);
    };
    PlayTiming timing;
    // With ticks of 1 s the exact comparisons with 21 and 25 are met; steps of 2 s would pass over
    // both.
    timing.tick = 1;
    clock.install(timing);
    monitor_playtime("disk", p.proc, p.rec);

    EXPECT_EQ(shown_at_21, 20);
    EXPECT_DOUBLE_EQ(p.rec->playtime, 45);
    {
      std::lock_guard lk(CONFIG_LOCK);
      // In memory the full time must be there in both rounds; the file is checked only where the
      // disk came back.
      EXPECT_DOUBLE_EQ(num_or(game_config("disk"), "playtime"), 45);
      EXPECT_EQ(sessions_plain(game_config("disk")["sessions"]).size(), 1u);
    }
    if (disk_recovers) {
      EXPECT_DOUBLE_EQ(num_or(entry("disk"), "playtime"), 45);
    }
    // The blocker makes this a folder with content, so remove_all is needed where a plain remove
    // would fail.
    fs::remove_all(CONFIG_PATH);
  }
}

TEST(Registry, TwoProcessesOfOneGameShareTheEntry) {
  reset_running();
  // No real process is behind these objects; the registry is only asked to tell them apart.
  auto a = std::make_shared<platform::Process>(nullptr);
  auto b = std::make_shared<platform::Process>(nullptr);
  register_running("k", 10, a);
  register_running("k", 20, b);
  // The process registered last is the one handed out, and once it leaves, the earlier one is
  // again.
  EXPECT_EQ(running_proc("k"), b);
  unregister_running("k", b);
  EXPECT_EQ(running_proc("k"), a);
  {
    // The inner block gives up the lock before the registry functions are called again.
    std::lock_guard lk(RUNNING_LOCK);
    // The start time stays that of the first process, 10 and not 20, so a second start does not
    // make the game look newer.
    EXPECT_EQ(RUNNING_SINCE["k"], 10);
    EXPECT_EQ(RUNNING.count("k"), 1u);
  }
  unregister_running("k", a);
  EXPECT_EQ(running_proc("k"), nullptr);
  EXPECT_TRUE(running_keys().empty());
  std::lock_guard lk(RUNNING_LOCK);
  EXPECT_TRUE(RUNNING_SINCE.empty());
}

TEST(PresenceWake, SetWaitClear) {
  Event e;
  // Nothing has set the event, so the wait runs out and returns false.
  EXPECT_FALSE(e.wait(0.01));
  e.set();
  // A wait on an event that is already set returns at once and does not use it up.
  EXPECT_TRUE(e.wait(5));
  EXPECT_TRUE(e.is_set());  // stays set until cleared
  e.clear();
  EXPECT_FALSE(e.is_set());
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    e.set();
  });
  // The limit of 10 s is only a guard, as the other thread sets the event after about 20 ms. The
  // join must come before e goes out of scope, since that thread holds a reference to it.
  EXPECT_TRUE(e.wait(10));
  later.join();
}

}  // namespace
}  // namespace vyr::test
