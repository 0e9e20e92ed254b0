// The real program timing a fixture game while it is killed outright, or
// ended normally, in the middle of a session.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "library/store.h"
#include "play/sessions.h"
#include "tests/support/desktop.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

// A save every second of play and a session worth logging from 2 s on:
// the same rules as the product's 20 s and 40 s, in seconds rather than minutes.
constexpr double FLUSH = 1, TICK = 0.1;
const std::map<std::string, std::string> TIMING = {{"VYR_PLAY_TIMING", "tick=0.1,flush=1,min=2"}};
// How late a busy machine may run the program's threads.
constexpr double SLACK = 2;

double now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class Restart : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    game_dir = base / "Moonlit Tales";
    fs::path exe = write("Moonlit Tales/Game.exe", "#!/bin/sh\necho $$ > pid.txt\nexec sleep 1000\n");
    ::chmod(exe.c_str(), 0755);
    // An idle desktop must not pause the timing.
    write(".vyrlibrary.json", R"({"_prefs": {"settings": {"idlePause": false}}})");
  }
  void TearDown() override {
    std::ifstream in(game_dir / "pid.txt");
    long pid = 0;
    if (in >> pid && pid > 0) ::kill(static_cast<pid_t>(-pid), SIGKILL);
    Sandbox::TearDown();
  }

  void start(Program& p) {
    ASSERT_TRUE(p.start({VYR_BINARY, "--no-window", "--base", base.string()}, TIMING)) << "no address printed";
    ASSERT_TRUE(eventually([&] { return get(p, "/libver").find("\"ready\":true") != std::string::npos; }, 30));
  }

  static std::string get(const Program& p, const std::string& path) {
    httplib::Client cli("127.0.0.1", p.port());
    cli.set_read_timeout(10);
    auto res = cli.Get(path);
    return res ? res->body : "";
  }

  // Launches the game and plays until `seconds` have passed since the
  // launch, which is returned.
  double play(const Program& p, double seconds) {
    const double launched = now();
    EXPECT_EQ(post_to(p.port(), "/launch?i=0"), "ok");
    EXPECT_TRUE(eventually([&] { return fs::exists(game_dir / "pid.txt"); }, 10));
    while (now() - launched < seconds) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return launched;
  }

  fs::path game_dir;
};

TEST_F(Restart, KilledMidSessionTheSessionShowsUpAtTheNextStart) {
  Program first;
  start(first);
  const double launched = play(first, 6);
  // The session so far is on disk while the game runs.
  EXPECT_TRUE(config_file()["moonlit tales"].contains(OPEN_SESSIONS));
  ::kill(first.pid, SIGKILL);
  const double truth = now() - launched;
  ASSERT_EQ(first.wait_exit(10), -SIGKILL);
  const double saved = num_or(config_file()["moonlit tales"], "playtime");

  Program second;
  start(second);
  json log = json::parse(get(second, "/gamesessions?i=0"));
  ASSERT_EQ(log.size(), 1u) << log.dump();
  EXPECT_NEAR(log[0]["t"].get<double>(), launched, 1.5);
  const double d = log[0]["d"].get<double>();
  EXPECT_LE(d, truth);
  EXPECT_GE(d, truth - FLUSH - TICK - SLACK);
  // Nothing counted twice: the playtime is what was flushed before the kill.
  json entry = config_file()["moonlit tales"];
  EXPECT_DOUBLE_EQ(num_or(entry, "playtime"), saved);
  EXPECT_GE(saved, truth - FLUSH - TICK - SLACK);
  EXPECT_FALSE(entry.contains(OPEN_SESSIONS));
}

TEST_F(Restart, EndingNormallyClosesTheSessionsOfRunningGames) {
  Program p;
  start(p);
  const double launched = play(p, 3);
  ::kill(p.pid, SIGTERM);
  const double truth = now() - launched;
  ASSERT_EQ(p.wait_exit(20), 0);

  json entry = config_file()["moonlit tales"];
  EXPECT_FALSE(entry.contains(OPEN_SESSIONS));
  ASSERT_EQ(entry["sessions"].size(), 1u);
  const double d = entry["sessions"][0]["d"].get<double>();
  EXPECT_GE(d, truth - 1 - SLACK);
  EXPECT_LE(d, truth + SLACK);
  EXPECT_GE(num_or(entry, "playtime"), truth - TICK - SLACK);
  // The game itself goes on.
  std::ifstream in(game_dir / "pid.txt");
  long pid = 0;
  ASSERT_TRUE(in >> pid);
  EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), 0);
}

}  // namespace
}  // namespace vyr::test
