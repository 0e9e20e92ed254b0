// Launching real (fake) games through the API and force-closing them.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "library/paths.h"
#include "library/store.h"
#include "play/launch.h"
#include "tests/play/play_fixture.h"

namespace vyr::test {
namespace {

using Launch = PlaySandbox;

// What /proc says of a process, for failure messages.
std::string proc_stat(pid_t pid) {
  // The file of a process that is gone cannot be opened, which leaves the line empty and gives "no
  // such process". Longer lines are cut to 120 characters.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  return std::to_string(pid) + ": " + (line.empty() ? "no such process" : line.substr(0, 120));
}

// Reads up to the first text that is not a number. A missing file gives an empty list, so a test
// can poll this until a script has written its pids.
std::vector<pid_t> read_pids(const fs::path& p) {
  std::ifstream in(p);
  std::vector<pid_t> out;
  long v;
  while (in >> v) out.push_back(static_cast<pid_t>(v));
  return out;
}

// Replaces PATH for one test.
struct PathOverride {
  std::string saved;
  explicit PathOverride(const std::string& path) {
    const char* p = std::getenv("PATH");
    // getenv() gives null for an unset variable, and a string must not be built from null.
    saved = p ? p : "";
    ::setenv("PATH", path.c_str(), 1);
  }
  // Being a destructor, this also runs when a failed ASSERT leaves the test early, so later tests
  // find the old PATH.
  ~PathOverride() { ::setenv("PATH", saved.c_str(), 1); }
};

TEST(LaunchOptions, ParsedIntoLowerCaseCodes) {
  // Codes are split at commas, trimmed and lowered, and empty pieces are dropped: the double comma
  // adds nothing, and " x " becomes "x".
  EXPECT_EQ(parse_launch_opts(" Private ,NOINTRO,, x "), (std::set<std::string>{"private", "nointro", "x"}));
  EXPECT_EQ(parse_launch_opts(""), std::set<std::string>{});
  EXPECT_EQ(parse_launch_opts(" , ,"), std::set<std::string>{});
  EXPECT_EQ(parse_launch_opts("noscreenshot"), std::set<std::string>{"noscreenshot"});
}

TEST_F(Launch, RefusalsWriteNothing) {
  script("Ok/Game.exe", "exit 0");
  GameRecord archived = record("Archived", base / "Ok/Game.exe");
  archived.archived = true;
  GameRecord no_exe = record("NoExe", base / "Ok/Game.exe");
  no_exe.exe.clear();
  GameRecord missing = record("Missing", base / "Gone/Game.exe");
  fs::path plain = write("Plain/Game.exe", "#!/bin/sh\nexit 0\n");  // no run bit
  // The length 8 is given because a string built from the bare literal would end at its first zero
  // byte, after three characters.
  fs::path windows = write("Win/Game.exe", std::string("MZ\x90\0\3\0\0\0", 8));
  fs::path unknown = write("Odd/Game.exe", "just text");
  // The order here fixes the indexes used below: 0 is the archived game, 1 the one without an
  // executable, 2 the missing file, and so on up to 5. Index 6 is the first one past the end.
  publish({archived, no_exe, missing, record("Plain", plain), record("Win", windows), record("Odd", unknown)});

  // PATH names a folder that this test never creates, so no wine is found even on a machine that
  // has it installed.
  PathOverride no_wine((base / "nowhere").string());
  struct Case {
    std::string query;
    int status;
    std::string text;  // the reply, or a part of it
  };
  // Index 1 has an empty exe and gets the same answer as the archived game. Bad indexes give 400,
  // games that cannot be played 409, and executables that fail to start 500.
  const Case cases[] = {
      {"", 400, "bad index"},
      {"?i=6", 400, "bad index"},
      {"?i=x", 400, "bad index"},
      {"?i=0", 409, "archived"},
      {"?i=1", 409, "archived"},
      {"?i=2", 500, "Executable not found"},
      {"?i=3", 500, "not marked as executable"},
      {"?i=4", 500, "Wine is not installed"},
      {"?i=5", 500, "neither a program for this system nor a Windows program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    Reply r = call(post("/launch" + c.query));
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.body.find(c.text), std::string::npos) << r.body;
  }
  // After all the refusals there must be no config file, no monitor at work and no game in the
  // registry.
  EXPECT_FALSE(fs::exists(CONFIG_PATH));
  EXPECT_EQ(active_monitors(), 0);
  EXPECT_TRUE(running_keys().empty());
}

TEST_F(Launch, StartsInItsFolderWithTheProgramsEnvironmentInAGroupOfItsOwn) {
  ::setenv("VYR_PLAY_TEST", "inherited", 1);
  // The exec lets sleep take over the shell's process, so the pid checked and killed below is the
  // sleeper itself and no child outlives it.
  fs::path exe = script("Env Game/Game.exe", "pwd > where.txt\necho \"$VYR_PLAY_TEST\" > env.txt\nexec sleep 1000");
  auto started = platform::start_game(exe);
  ASSERT_TRUE(track(started.process)) << started.error;
  pid_t pid = started.process->pid();
  // Group id and session id both equal the pid, so the game leads a group and a session of its
  // own, apart from the test program's.
  EXPECT_EQ(::getpgid(pid), pid);
  EXPECT_EQ(::getsid(pid), pid);
  // The script writes where.txt before env.txt. Once env.txt holds its full line the other file is
  // complete too, and the next check can read it without waiting.
  EXPECT_TRUE(eventually([&] { return read(exe.parent_path() / "env.txt") == "inherited\n"; }));
  EXPECT_EQ(read(exe.parent_path() / "where.txt"), exe.parent_path().string() + "\n");
  EXPECT_TRUE(started.process->running());
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(started.process->wait_exit(10));
  EXPECT_FALSE(started.process->running());
  EXPECT_TRUE(process_gone(pid));  // reaped, no zombie left behind
  ::unsetenv("VYR_PLAY_TEST");
}

TEST_F(Launch, WindowsProgramsStartThroughWine) {
  script("bin/wine", "echo \"$PWD|$*\" > wine-args.txt");
  fs::path exe = write("Win Game/Game.exe", "MZ fake");
  GameRecord g = record("Win Game", exe);
  g.launchopts = "private";
  publish({g});
  PathOverride with_wine((base / "bin").string());
  Reply r = call(post("/launch?i=0"));
  ASSERT_EQ(r.status, 200) << r.body;
  // The reply does not wait for the script, and the shell creates the file empty before echo fills
  // it, so the wait is for content and not for existence.
  EXPECT_TRUE(eventually([&] { return !read(exe.parent_path() / "wine-args.txt").empty(); }));
  // The exact match shows that wine gets the full path of the executable as its single argument
  // and runs in the game's folder.
  EXPECT_EQ(read(exe.parent_path() / "wine-args.txt"), exe.parent_path().string() + "|" + exe.string() + "\n");
}

TEST_F(Launch, PrivateLaunchIsNotTimed) {
  fs::path exe = script("Moonlit_Tales-0.5/Game.exe", "sleep 0.3");
  GameRecord g = record("Moonlit Tales", exe);
  g.version = "0.5";
  g.updated = true;
  // Mixed case and a blank after the comma, as parse_launch_opts() accepts them.
  g.launchopts = "Private, nointro";
  publish({g});
  Reply r = call(post("/launch?i=0"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "ok");

  json e = entry("moonlit_tales-0.5");
  // Comparing the whole entry proves that neither a play time nor a last-played time was stored;
  // just the seen version is.
  EXPECT_EQ(e, json({{"seen_version", "0.5"}}));
  auto rec = HANDLER.game_at(0);
  // The launch clears the update mark although the game is not timed.
  EXPECT_FALSE(rec->updated);
  EXPECT_EQ(rec->played, 0);
  EXPECT_EQ(active_monitors(), 0);
  // Five looks 50 ms apart span about 250 ms, within the 0.3 s the script sleeps, so the game
  // would show up here if it were registered.
  for (int k = 0; k < 5; ++k) {
    EXPECT_TRUE(running_keys().empty());
    EXPECT_EQ(call(get("/state")).body.find("\"running\":true"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Stopping goes by the registry, which a private launch never enters, so the answer is the same
  // whether or not the script still runs.
  EXPECT_EQ(json::parse(call(post("/stopgame?i=0")).body)["reason"], "That game does not seem to be running anymore.");
}

TEST_F(Launch, TimedLaunchRunsUntilTheGameCloses) {
  quick_timing();
  fs::path exe = script("Quick/Game.exe", "sleep 0.5");
  GameRecord g = record("Quick", exe);
  g.version = "1.0";
  publish({g});
  // Taken before the launch as the lower bound for the "played" time stored by it.
  double before = now_seconds();
  ASSERT_EQ(call(post("/launch?i=0")).status, 200);
  json e = entry("quick");
  EXPECT_EQ(e["seen_version"], "1.0");
  EXPECT_GE(num_or(e, "played"), before);
  EXPECT_EQ(HANDLER.game_at(0)->played, num_or(e, "played"));
  EXPECT_TRUE(eventually([] { return running_keys().count("quick") == 1; }));
  ASSERT_TRUE(wait_monitors_done(10));
  EXPECT_TRUE(running_keys().empty());
  // The entry read earlier is a copy from the time of the launch, so it is read again now that the
  // monitor is done.
  e = entry("quick");
  // The script sleeps 0.5 s; asking for more than 0.3 leaves room for the length of a tick.
  EXPECT_GT(num_or(e, "playtime"), 0.3);
  EXPECT_EQ(e["sessions"].size(), 1u);
  EXPECT_EQ(session_summary()["name"], "Quick");
}

TEST_F(Launch, StopGameEndsTheWholeTreeAndTheSessionIsStillLogged) {
  quick_timing();
  // Four pids land in "kids": a direct child, a nested shell, that shell's own child, and a
  // sleeper started with setsid. The last has left the game's session and group, so a signal to
  // the group alone would not reach it.
  fs::path exe = script("Tree/Game.exe",
                        "sleep 1000 &\necho $! >> kids\n"
                        "sh -c 'sleep 1000 & echo $! >> kids; wait' &\necho $! >> kids\n"
                        "setsid sleep 1000 &\necho $! >> kids\n"
                        "wait");
  publish({record("Tree", exe)});
  ASSERT_EQ(call(post("/launch?i=0")).status, 200);
  ASSERT_TRUE(eventually([] { return running_keys().count("tree") == 1; }));
  track(running_proc("tree"));
  // The lines come from two shells in no fixed order, so the test waits for their number and not
  // for a certain last line.
  ASSERT_TRUE(eventually([&] { return read_pids(exe.parent_path() / "kids").size() == 4; }));
  std::vector<pid_t> kids = read_pids(exe.parent_path() / "kids");
  strays_ = kids;
  pid_t game = running_proc("tree")->pid();
  // All four must be alive first, or their absence after the stop would prove nothing.
  for (pid_t k : kids) ASSERT_FALSE(process_gone(k)) << k;

  Reply r = call(post("/stopgame?i=0"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(json::parse(r.body), json({{"ok", true}, {"reason", ""}}));
  EXPECT_TRUE(process_gone(game));
  // The children may vanish a little later than the game, as whichever process inherits them must
  // reap them, hence the wait here and none for the game itself.
  for (pid_t k : kids) EXPECT_TRUE(eventually([&] { return process_gone(k); })) << proc_stat(k);

  ASSERT_TRUE(wait_monitors_done(10));
  EXPECT_TRUE(running_keys().empty());
  json e = entry("tree");
  EXPECT_GT(num_or(e, "playtime"), 0);
  EXPECT_EQ(e["sessions"].size(), 1u);
  EXPECT_EQ(session_summary()["id"], 1);

  // A second stop finds no entry any more and answers 409 with a reason; an index past the end
  // gets the same status but another text.
  r = call(post("/stopgame?i=0"));
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(json::parse(r.body),
            json({{"ok", false}, {"reason", "That game does not seem to be running anymore."}}));
  r = call(post("/stopgame?i=9"));
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.content_type, "application/json");
  EXPECT_EQ(json::parse(r.body), json({{"ok", false}, {"reason", "Unknown game."}}));
}

TEST_F(Launch, StoppingAGameWhoseLauncherAlreadyLeftEndsWhatItLeftBehind) {
  // The registry still names the launcher for up to one tick after it exits.
  fs::path exe = script("Hand/Game.exe", "sleep 1000 &\necho $! > kid\nexit 0");
  // Started directly and not through the API, so no monitor exists and the test does the
  // registering itself.
  auto started = platform::start_game(exe);
  ASSERT_TRUE(track(started.process));
  ASSERT_TRUE(started.process->wait_exit(10));
  pid_t kid = read_pids(exe.parent_path() / "kid").at(0);
  strays_.push_back(kid);
  // Registered only after the launcher has exited, which recreates that gap without depending on
  // timing.
  register_running("hand", now_seconds(), started.process);
  auto [done, reason] = stop_game("hand");
  EXPECT_TRUE(done) << reason;
  EXPECT_TRUE(eventually([&] { return process_gone(kid); }));
  // Nothing left: still a success.
  EXPECT_EQ(stop_game("hand"), std::make_pair(true, std::string()));
  // With no monitor to drop the entry, the test must do it, or later tests would see the game as
  // running.
  unregister_running("hand", started.process);
}

}  // namespace
}  // namespace vyr::test
