// Sessions that survive an unclean end of the program, the closing of
// sessions when it ends normally, and timing that follows a launcher.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "library/backup.h"
#include "library/paths.h"
#include "library/session_log.h"
#include "library/store.h"
#include "play/launch.h"
#include "tests/play/play_fixture.h"

namespace vyr::test {
namespace {

using Tracking = PlaySandbox;

// The state letter of a process ('Z' for a zombie), or 0 when there is none.
char proc_state(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  // The process name stands in parentheses and may itself contain spaces or a ')'. Searching from
  // the end finds the true closing one; the state letter follows after a single space.
  auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// Gives 0 while the file is missing or still empty. The shell creates the file before echo fills
// it, so callers that wait for an id test for a value above 0, not for the file.
pid_t read_pid(const fs::path& p) {
  std::ifstream in(p);
  long v = 0;
  in >> v;
  return static_cast<pid_t>(v);
}

// Publishes a list holding a copy of `g` and returns the shared record from that list, so that
// monitor_playtime works on the listed object and not on the caller's copy.
std::shared_ptr<GameRecord> published(const GameRecord& g) {
  GameList list{std::make_shared<GameRecord>(g)};
  HANDLER.publish(list, {});
  HANDLER.ready = true;
  return list[0];
}

TEST_F(Tracking, EveryFlushKeepsTheSessionSoFarAndItsEndReplacesIt) {
  struct Case {
    const char* what;
    bool idle;           // idle pause on and no input all along
    // The last write before second 45 is the one at 40, hence "d" is 40. "d" is the elapsed time
    // and "c" the part that counted as play, which is 0 when idle.
    json open_at_45;     // the open record on disk just before the end
    double playtime;
  };
  // Must equal VirtualClock::start. A quarter is exact in binary, so whole-second steps give exact
  // sums and the records can be compared with ==.
  const double start = 1'700'000'000.25;
  const Case cases[] = {
      {"playing", false, json::array({{{"t", start}, {"d", 40.0}, {"c", 40.0}}}), 50},
      // Ticks stop counting, yet the session so far is still written every
      // 20 s of wall time.
      {"idle", true, json::array({{{"t", start}, {"d", 40.0}, {"c", 0.0}}}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    fs::path exe = script(std::string(c.what) + "/Moonlit/Game.exe", "exec sleep 1000");
    auto rec = published(record("Moonlit Tales", exe));
    auto proc = track(platform::start_game(exe).process);
    ASSERT_TRUE(proc);
    VirtualClock clock;
    json open_at_45;
    // Runs inside the monitor's sleep, on the test's own thread, so it needs no locking against
    // the test. Later ticks may call end_now again, which returns at once for a game that has
    // ended.
    clock.on_tick = [&](double s) {
      if (s == 45) open_at_45 = entry("moonlit")[OPEN_SESSIONS];
      if (s >= 50) end_now(proc);
    };
    PlayTiming timing;
    timing.tick = 1;
    // A million seconds without input keeps every tick from counting; 0 means that input has just
    // arrived.
    timing.idle = [&] { return c.idle ? 1e6 : 0.0; };
    clock.install(timing);
    // Returns only once the monitor has seen the game end, so the file can be read right after it.
    monitor_playtime("moonlit", proc, rec);

    EXPECT_EQ(open_at_45, c.open_at_45);
    json e = entry("moonlit");
    EXPECT_FALSE(e.contains(OPEN_SESSIONS));
    EXPECT_DOUBLE_EQ(num_or(e, "playtime"), c.playtime);
    // The logged length is wall time even when the idle pause kept playtime at 0. The start loses
    // its fraction: .25 is cut off.
    EXPECT_EQ(e["sessions"], json::array({{{"t", 1'700'000'000}, {"d", 50}}}));
  }
}

TEST_F(Tracking, RecordsLeftBehindBecomeSessionsAtStart) {
  // Each entry shows one rule. "_prefs" is not a game and stays as it is. In "crashed" one record
  // is long enough and the other, at 39.9, is not. "short" holds nothing but a record that is too
  // short. "odd" and "notalist" hold malformed records beside a note that must survive.
  const json before = json::parse(R"({
    "_prefs": {"opensessions": [{"t": 500, "d": 100}]},
    "crashed": {"playtime": 300.5, "sessions": [{"t": 100, "d": 50}, {"t": 900, "d": 60}],
                "opensessions": [{"t": 400.75, "d": 300.9, "c": 290}, {"t": 950, "d": 39.9, "c": 39}]},
    "short": {"opensessions": [{"t": 1000, "d": 12, "c": 12}]},
    "odd": {"notes": "kept",
            "opensessions": [{"t": "400", "d": 300}, {"t": 400}, {"d": 300}, 7, {"t": 0, "d": 300},
                             {"t": 600, "d": true}]},
    "notalist": {"notes": "kept", "opensessions": {"t": 1, "d": 100}},
    "untouched": {"playtime": 10, "sessions": [{"t": 5, "d": 60}]}
  })");
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG = before;
    mark_config_changed();
  }
  recover_open_sessions(40);
  json expected = before;
  // The recovered session goes in by start time, between 100 and 900, with 400.75 and 300.9 cut to
  // 400 and 300. Playtime stays at 300.5: recovery adds to the log only, since each flush has
  // already saved the played seconds.
  expected["crashed"] = json::parse(R"({"playtime": 300.5,
      "sessions": [{"t": 100, "d": 50}, {"t": 400, "d": 300}, {"t": 900, "d": 60}]})");
  // Once its open record is dropped the entry would be empty, so it disappears altogether.
  expected.erase("short");
  expected["odd"] = {{"notes", "kept"}};
  expected["notalist"] = {{"notes", "kept"}};
  EXPECT_EQ(config_file(), expected);
  {
    // The copy in memory must match the file, or the next save would bring the old records back.
    std::lock_guard lk(CONFIG_LOCK);
    EXPECT_EQ(plain_copy(CONFIG), expected);
  }

  // The log keeps its newest thousand.
  json full = json::array();
  for (int t = 1; t <= 1000; ++t) full.push_back({{"t", t}, {"d", 50}});
  {
    std::lock_guard lk(CONFIG_LOCK);
    // A full log plus one recovered session makes 1001 entries, so the oldest, t = 1, has to go
    // and the log starts at 2. The "c" field is not carried into the log.
    CONFIG = {{"g", {{"sessions", full}, {OPEN_SESSIONS, {{{"t", 5000}, {"d", 45}, {"c", 45}}}}}}};
    mark_config_changed();
  }
  recover_open_sessions(40);
  json log = config_file()["g"]["sessions"];
  ASSERT_EQ(log.size(), 1000u);
  EXPECT_EQ(log.front()["t"], 2);
  EXPECT_EQ(log.back(), json({{"t", 5000}, {"d", 45}}));
}

TEST_F(Tracking, OpenSessionsTravelWithABackup) {
  const json entry = {{"playtime", 90}, {OPEN_SESSIONS, json::array({{{"t", 1000.5}, {"d", 90.0}, {"c", 90.0}}})}};
  json content = backup_content({{"g", entry}});
  EXPECT_EQ(content["g"], entry);
  // Passing through text checks that the record also survives being written out and read back,
  // fractions included. The import leaves it open; only the recovery below turns it into a
  // session.
  ASSERT_EQ(import_backup(json::parse(content.dump())), ImportResult::ok);
  {
    std::lock_guard lk(CONFIG_LOCK);
    EXPECT_EQ(CONFIG["g"], entry);
  }
  recover_open_sessions(40);
  EXPECT_EQ(config_file()["g"], json({{"playtime", 90}, {"sessions", json::array({{{"t", 1000}, {"d", 90}}})}}));
}

TEST_F(Tracking, ClosingAtProgramEndLogsTheSessionOnceAndLeavesTheGameRunning) {
  PlayTiming timing;
  timing.tick = 0.02;
  timing.flush_every = 0.1;
  // Lower than the 0.3 seconds waited for below, so the session is long enough to be logged when
  // it is closed.
  timing.min_session = 0.2;
  set_play_timing(timing);
  fs::path exe = script("Long/Game.exe", "echo $$ > pid.txt\nexec sleep 1000");
  publish({record("Long Runner", exe)});
  ASSERT_EQ(call(post("/launch?i=0")).status, 200);
  ASSERT_TRUE(eventually([&] { return num_or(entry("long"), "playtime") >= 0.3; }));
  ASSERT_TRUE(entry("long").contains(OPEN_SESSIONS));
  // The handle has to be fetched before closing, which empties the running set. Tracking it lets
  // TearDown end the game if a check fails early.
  platform::ProcessPtr game = track(running_proc("long"));
  ASSERT_TRUE(game);

  const double before = now_seconds();
  close_running_sessions();
  json e = entry("long");
  EXPECT_FALSE(e.contains(OPEN_SESSIONS));
  ASSERT_EQ(e["sessions"].size(), 1u);
  const double played = num_or(e, "playtime");
  EXPECT_GE(played, 0.3);
  // The time played cannot exceed the span from the entry's "played" time to the moment before
  // closing; half a second is allowed for slack.
  EXPECT_LE(played, before - num_or(e, "played") + 0.5);
  EXPECT_TRUE(running_keys().empty());
  EXPECT_TRUE(game->running());

  // The monitor stops without adding anything, also once the game ends.
  ASSERT_TRUE(wait_monitors_done(15));
  end_now(game);
  // Five ticks of 0.02 seconds, enough for a late write to show up in the checks below.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  e = entry("long");
  EXPECT_EQ(e["sessions"].size(), 1u);
  EXPECT_DOUBLE_EQ(num_or(e, "playtime"), played);
  close_running_sessions();  // nothing left to close
  EXPECT_EQ(entry("long")["sessions"].size(), 1u);
}

// A launcher that starts the real game in a session of its own and exits as
// soon as the first tick has begun (told by a file named "go"), so a slow start
// of the timing cannot find it already gone; the game lives until the test
// ends it.
constexpr const char* LAUNCHER =
    "echo $$ > launcher.pid\n"
    "setsid sh -c 'echo $$ > game.pid; exec sleep 1000' &\n"
    "while [ ! -e go ]; do sleep 0.01; done\n"
    "exit 0";

TEST_F(Tracking, FollowTimesTheGameALauncherLeavesBehind) {
  for (bool follow : {true, false}) {
    SCOPED_TRACE(follow ? "follow" : "plain");
    fresh();
    fs::path exe = script(std::string(follow ? "f" : "p") + "/Launcher/Game.exe", LAUNCHER);
    const fs::path dir = exe.parent_path();
    auto rec = published(record("Launched", exe));
    auto proc = track(platform::start_game(exe, follow).process);
    ASSERT_TRUE(proc);
    VirtualClock clock;
    bool launcher_gone = false;
    clock.on_tick = [&](double s) {
      if (s == 2) {
        // Lets the launcher leave its waiting loop. This is done within the first tick, when
        // timing has certainly begun.
        std::ofstream(dir / "go").put('1');
        launcher_gone = eventually([&] { return read_pid(dir / "launcher.pid") > 0 && process_gone(read_pid(dir / "launcher.pid")); }) &&
                        eventually([&] { return read_pid(dir / "game.pid") > 0; });
        // The game has a session of its own, so killing the launcher's process group in TearDown
        // would miss it.
        strays_.push_back(read_pid(dir / "game.pid"));
        // Without following, `proc` is the launcher itself. Waiting for its exit here makes the
        // next check see it, so exactly one tick is counted. When following, `proc` outlives the
        // launcher and waiting would only run into the time limit.
        if (!follow) proc->wait_exit(10);
      }
      if (s >= 100) {
        pid_t game = read_pid(dir / "game.pid");
        ::kill(game, SIGKILL);
        eventually([&] { return process_gone(game); });
      }
    };
    clock.install(PlayTiming{});
    monitor_playtime("launcher", proc, rec);

    // Without this the 100 seconds below would prove nothing, as the launcher might still have
    // been running.
    EXPECT_TRUE(launcher_gone);
    json e = entry("launcher");
    if (follow) {
      EXPECT_DOUBLE_EQ(num_or(e, "playtime"), 100);
      EXPECT_EQ(e["sessions"], json::array({{{"t", 1'700'000'000}, {"d", 100}}}));
    } else {
      EXPECT_DOUBLE_EQ(num_or(e, "playtime"), 2);  // one tick
      // Two seconds are added to the playtime but are below the default minimum for a logged
      // session.
      EXPECT_FALSE(e.contains("sessions"));
      ::kill(read_pid(dir / "game.pid"), SIGKILL);
    }
  }
}

TEST_F(Tracking, FollowIgnoresWhatServesTheWinePrefix) {
  // A stand-in for the Wine server that lingers after the game.
  fs::path exe = script("Wine/Game.exe",
                        "./wineserver 1000 &\necho $! > server.pid\n"
                        "sleep 1000 &\necho $! > game.pid\n"
                        "exit 0");
  const fs::path dir = exe.parent_path();
  // A copy of sleep under this name gives the process the name that following has to ignore. It
  // must be in place before the start, because the script runs it at once.
  fs::copy_file("/bin/sleep", dir / "wineserver");
  auto rec = published(record("Windows Game", exe));
  auto proc = track(platform::start_game(exe, true).process);
  ASSERT_TRUE(proc);
  VirtualClock clock;
  clock.on_tick = [&](double s) {
    if (s == 2) {
      // A failed ASSERT leaves only this lambda, not the test; the monitor carries on with its
      // next tick.
      ASSERT_TRUE(eventually([&] { return read_pid(dir / "game.pid") > 0 && read_pid(dir / "server.pid") > 0; }));
      strays_.push_back(read_pid(dir / "game.pid"));
      strays_.push_back(read_pid(dir / "server.pid"));
    }
    if (s >= 60) {
      pid_t game = read_pid(dir / "game.pid");
      ::kill(game, SIGKILL);
      eventually([&] { return process_gone(game); });
    }
    if (s >= 600) {  // taken for the game: end it too, so that the check below fails
      ::kill(read_pid(dir / "server.pid"), SIGKILL);
      eventually([&] { return process_gone(read_pid(dir / "server.pid")); });
    }
  };
  clock.install(PlayTiming{});
  monitor_playtime("wine", proc, rec);

  // Exactly 60 shows that timing stopped with the game although the server was still running.
  EXPECT_DOUBLE_EQ(num_or(entry("wine"), "playtime"), 60);
  EXPECT_FALSE(process_gone(read_pid(dir / "server.pid")));  // still there, not counted
}

TEST_F(Tracking, FollowedLaunchIsStoppedWholeAndLeavesNoZombies) {
  quick_timing();
  fs::path exe = script("Followed/Game.exe",
                        "setsid sh -c 'echo $$ > game.pid; exec sleep 1000' &\n"
                        "setsid sh -c 'echo $$ > brief.pid; exec sleep 0.2' &\n"
                        "exit 0");
  const fs::path dir = exe.parent_path();
  GameRecord g = record("Followed", exe);
  // The option is recognised after another one, with a space before it and in a different case.
  g.launchopts = "nointro, Follow";
  publish({g});
  ASSERT_EQ(call(post("/launch?i=0")).status, 200);
  ASSERT_TRUE(eventually([] { return running_keys().count("followed") == 1; }));
  platform::ProcessPtr keeper = track(running_proc("followed"));
  ASSERT_TRUE(eventually([&] { return read_pid(dir / "game.pid") > 0 && read_pid(dir / "brief.pid") > 0; }));
  const pid_t game = read_pid(dir / "game.pid"), brief = read_pid(dir / "brief.pid");
  strays_ = {game};
  // What ends by itself is collected by the keeper: no zombie is left.
  EXPECT_TRUE(eventually([&] { return proc_state(brief) == 0; })) << proc_state(brief);
  EXPECT_FALSE(process_gone(game));
  EXPECT_EQ(running_keys().count("followed"), 1u);

  Reply r = call(post("/stopgame?i=0"));
  EXPECT_EQ(json::parse(r.body), json({{"ok", true}, {"reason", ""}}));
  // The game left the launcher's session through setsid, so stopping has to reach beyond a single
  // process group.
  EXPECT_TRUE(eventually([&] { return process_gone(game); }));
  ASSERT_TRUE(wait_monitors_done(15));
  EXPECT_TRUE(eventually([&] { return proc_state(keeper->pid()) == 0; }));
  EXPECT_EQ(entry("followed")["sessions"].size(), 1u);
  EXPECT_TRUE(running_keys().empty());
}

TEST_F(Tracking, AGameThatCannotStartGivesTheSameErrorFollowedOrNot) {
  fs::path exe = script("Bad/Game.exe", "exit 0");
  {
    // Rewriting the file keeps its run bit, so starting it fails on the missing interpreter and
    // not on permissions. The system reports that as "No such file or directory" although the
    // script itself exists.
    std::ofstream(exe) << "#!/nonexistent/interpreter\n";
  }
  std::string errors[2];
  for (bool follow : {false, true}) {
    auto started = platform::start_game(exe, follow);
    EXPECT_FALSE(started.process);
    // `follow` serves as the index: 0 for the plain start, 1 for the followed one.
    errors[follow] = started.error;
  }
  EXPECT_EQ(errors[0], "Could not start the game: No such file or directory.");
  EXPECT_EQ(errors[1], errors[0]);
}

}  // namespace
}  // namespace vyr::test
