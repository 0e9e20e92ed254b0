// Finding, listing, launching and stopping a real Windows program: a game
// folder with a name outside ASCII, holding the stand-in game built beside
// the tests.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "library/discovery.h"
#include "library/store.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/u8path.h"
#include "play/monitor.h"
#include "play/running.h"
#include "play/sessions.h"
#include "play/timing.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

// Spelled as UTF-8 bytes, so the value does not depend on the encoding the compiler assumes for
// the source.
const std::string kFolder = "\xC3\x88ve \xE2\x80\x94 \xE6\x81\x8B";  // "Ève — 恋"

class WindowsGame : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    reset_running();
    reset_sessions();
    PlayTiming timing;
    // Short ticks and no minimum length let a play of a moment count as a session.
    timing.tick = 0.05;
    timing.min_session = 0;
    set_play_timing(timing);
    folder = base / platform::u8path(kFolder);
    fs::create_directories(folder);
    fs::copy_file(platform::executable_dir() / "vyr_fixture_game.exe", folder / "Game.exe");
  }
  void TearDown() override {
    std::string error;
    // A test that failed halfway may leave its game running, and its monitor would then not
    // finish. So the game is ended first, the monitors are awaited next, and only then are the
    // timing and the registry put back.
    if (auto p = running_proc(game_key(folder)); p && p->running()) platform::end_process(*p, error);
    wait_monitors_done(15);
    set_play_timing(PlayTiming{});
    reset_running();
    Sandbox::TearDown();
  }
  fs::path folder;
};

TEST_F(WindowsGame, FoundAndListedUnderItsOwnName) {
  auto [games, pool] = discover_games();
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0]->name, kFolder);
  // The record holds the path as UTF-8 text, so it is turned into a path before comparing; read in
  // the system's code page the name would differ.
  EXPECT_EQ(platform::u8path(games[0]->exe), folder / "Game.exe");
  EXPECT_TRUE(fs::is_regular_file(platform::u8path(games[0]->exe)));

  publish({*games[0]});
  Reply r = call(get("/list"));
  ASSERT_EQ(r.status, 200);
  json list = json::parse(r.body);
  ASSERT_TRUE(list.contains("games")) << r.body.substr(0, 200);
  ASSERT_EQ(list["games"].size(), 1u);
  EXPECT_EQ(list["games"][0]["name"], kFolder);
}

TEST_F(WindowsGame, LaunchedInItsFolderTimedAndStopped) {
  auto [games, pool] = discover_games();
  ASSERT_EQ(games.size(), 1u);
  publish({*games[0]});
  const std::string key = games[0]->key;

  ASSERT_EQ(call(post("/launch?i=0")).status, 200);
  // The reply can come before the game is in the registry, so the test waits for its key.
  ASSERT_TRUE(eventually([&] { return running_keys().count(key) == 1; }, 20));
  auto proc = running_proc(key);
  ASSERT_TRUE(proc);
  EXPECT_TRUE(proc->running());

  Reply r = call(post("/stopgame?i=0"));
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json::parse(r.body), json({{"ok", true}, {"reason", ""}}));
  EXPECT_TRUE(proc->wait_exit(10));
  // The monitor must be done before the config file is read, as play time and session are expected
  // there in their final form.
  ASSERT_TRUE(wait_monitors_done(15));
  EXPECT_TRUE(running_keys().empty());

  json c = config_file();
  ASSERT_TRUE(c.contains(key)) << c.dump();
  EXPECT_GT(c[key].value("playtime", 0.0), 0.0);
  EXPECT_EQ(c[key]["sessions"].size(), 1u);
}

}  // namespace
}  // namespace vyr::test
#endif
