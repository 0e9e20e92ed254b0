// The overlay's state without a desktop: the hotkey grammar, which game it
// is about, when focus keeps it up, and the clamps and defaults of its routes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "library/store.h"
#include "overlay/hotkey.h"
#include "overlay/overlay.h"
#include "overlay/windows.h"
#include "platform/focus.h"
#include "platform/process.h"
#include "play/running.h"
#include "tests/overlay/overlay_fixture.h"

namespace vyr::test {
namespace {

using platform::HOTKEY_ALT, platform::HOTKEY_CONTROL, platform::HOTKEY_SHIFT, platform::HOTKEY_WIN;

TEST(Hotkey, ParsesTheSettingsText) {
  struct Case {
    const char* text;
    unsigned mods, vk;
  } cases[] = {
      {"alt+w", HOTKEY_ALT, 0x57},
      {"", HOTKEY_ALT, 0x57},
      {"   ", HOTKEY_ALT, 0x57},
      {"Ctrl+Shift+G", HOTKEY_CONTROL | HOTKEY_SHIFT, 0x47},
      {" control + 7 ", HOTKEY_CONTROL, 0x37},
      {"f8", 0, 0x77},
      {"alt+F1", HOTKEY_ALT, 0x70},
      {"win+f12", HOTKEY_WIN, 0x7B},
      {"Shift+W", HOTKEY_SHIFT, 0x57},
      {"ctrl+space", HOTKEY_CONTROL, 32},
      {"alt++tab", HOTKEY_ALT, 9},
      {"alt+a+b", HOTKEY_ALT, 0x42},  // the last key counts
      // Keys that cannot be a hotkey: nothing is registered.
      {"f13", 0, 0},
      {"f0", 0, 0},
      {"esc", 0, 0},
      {"alt+", HOTKEY_ALT, 0},
      {"ctrl+shift", HOTKEY_CONTROL | HOTKEY_SHIFT, 0},
      {"alt+é", HOTKEY_ALT, 0},
  };
  for (const auto& c : cases) {
    auto got = parse_hotkey(c.text);
    EXPECT_EQ(got.mods, c.mods) << c.text;
    EXPECT_EQ(got.vk, c.vk) << c.text;
  }
}

TEST(Focus, KeepsTheWindowsForThisProgramTheGameAndItsDescendants) {
  const int self = 100, game = 200;
  auto descends = [](int pid, int ancestor) { return ancestor == 200 && (pid == 201 || pid == 202); };
  struct Case {
    int fg, game;
    bool keep;
  } cases[] = {
      {0, game, true},      // nothing in front, or unknown
      {self, game, true},   // the overlay, the guide or the main window
      {game, game, true},   // the game
      {202, game, true},    // a process the game started
      {300, game, false},   // another application
      {300, 0, false},      // another application, and the game is gone
      {self, 0, true},
  };
  for (const auto& c : cases) EXPECT_EQ(focus_keeps(c.fg, self, c.game, descends), c.keep) << c.fg;
}

TEST(Focus, DescendantsFollowTheParentChain) {
  // A game whose shell starts a child and waits; the child's id is written
  // to a file.
  fs::path dir = fs::temp_directory_path() / ("vyr-tree-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path game = dir / "game.sh", child_file = dir / "child";
  std::ofstream(game) << "#!/bin/sh\nsleep 60 &\necho $! > child\nwait\n";
  ::chmod(game.c_str(), 0755);
  auto started = platform::start_game(game);
  ASSERT_TRUE(started.process) << started.error;
  const int gpid = started.process->pid();
  int child = 0;
  for (int i = 0; i < 500 && !child; ++i) {
    std::ifstream(child_file) >> child;
    if (!child) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(child, 0);
  EXPECT_TRUE(platform::process_descends_from(child, gpid));
  EXPECT_TRUE(platform::process_descends_from(gpid, gpid));
  EXPECT_FALSE(platform::process_descends_from(gpid, child));
  EXPECT_FALSE(platform::process_descends_from(platform::current_pid(), gpid));
  EXPECT_FALSE(platform::process_descends_from(0, gpid));
  EXPECT_FALSE(platform::process_descends_from(child, 0));
  ::kill(-gpid, SIGKILL);
  started.process->wait_exit(10);
  fs::remove_all(dir);
}

struct Overlay : OverlaySandbox {
  static GameRecord game(const std::string& key, double played, bool archived = false) {
    GameRecord g;
    g.name = key;
    g.key = key;
    g.played = played;
    g.archived = archived;
    return g;
  }
  void settings(const json& s) {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG["_prefs"] = {{"settings", s}};
    mark_config_changed();
  }
  // Window ids the overlay takes for windows (no desktop here: every window
  // operation is a no-op, the state is what is checked).
  void pretend_windows() {
    OVERLAY_WIN = 4242;
    GUIDE_WIN = 4243;
  }
};

TEST_F(Overlay, TargetIsTheRunningGameLaunchedLast) {
  publish({game("aria", 300), game("brook", 500), game("cove", 500), game("dune", 900, true), game("echo", 100)});
  struct Case {
    std::vector<std::string> running;
    int want;
  } cases[] = {
      {{}, -1},
      {{"echo"}, 4},
      {{"aria", "echo"}, 0},
      {{"aria", "brook", "cove"}, 1},  // brook and cove tie: the first in the list
      {{"dune"}, -1},                  // archived
      {{"dune", "echo"}, 4},
      {{"gone"}, -1},                  // not in the list any more
  };
  for (const auto& c : cases) {
    reset_running();
    for (const auto& k : c.running) register_running(k, 1, nullptr);
    EXPECT_EQ(overlay_target_index(), c.want) << testing::PrintToString(c.running);
  }
}

TEST_F(Overlay, ShowsOnlyWhileAGameRunsAndWithAWindow) {
  publish({game("aria", 300)});
  overlay_toggle();  // no window, no game
  EXPECT_FALSE(OVERLAY.get().shown);
  pretend_windows();
  overlay_toggle();  // no game
  guide_show();
  EXPECT_FALSE(OVERLAY.get().shown);
  EXPECT_FALSE(GUIDE.get().shown);
  register_running("aria", 1, nullptr);
  overlay_toggle();
  guide_show();
  EXPECT_TRUE(OVERLAY.get().shown);
  EXPECT_TRUE(GUIDE.get().shown);
  overlay_toggle();
  EXPECT_FALSE(OVERLAY.get().shown);
  EXPECT_TRUE(GUIDE.get().shown);
  EXPECT_EQ(call(post("/guide_hide")).body, "ok");
  EXPECT_FALSE(GUIDE.get().shown);
}

TEST_F(Overlay, RoutesClampAndDefault) {
  pretend_windows();
  struct Case {
    const char* route;
    int opacity, w, h;  // overlay, or guide for /guide_*
  } overlay_cases[] = {
      {"/overlay_opacity?v=10", 30, 540, 720},
      {"/overlay_opacity?v=72.9", 72, 540, 720},
      {"/overlay_opacity?v=250", 100, 540, 720},
      {"/overlay_opacity?v=soft", 100, 540, 720},  // unreadable: unchanged
      {"/overlay_opacity", 90, 540, 720},          // the default
      {"/overlay_size?w=100&h=5000", 90, 360, 1400},
      {"/overlay_size?w=800.7&h=600", 90, 800, 600},
      {"/overlay_size?w=wide&h=600", 90, 800, 600},
      {"/overlay_size", 90, 540, 720},
  };
  for (const auto& c : overlay_cases) {
    Reply r = call(post(c.route));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "ok");
    auto o = OVERLAY.get();
    EXPECT_EQ(o.opacity, c.opacity) << c.route;
    EXPECT_EQ(o.w, c.w) << c.route;
    EXPECT_EQ(o.h, c.h) << c.route;
  }
  Case guide_cases[] = {
      {"/guide_opacity?v=10", 25, 560, 760},
      {"/guide_opacity?v=72.9", 72, 560, 760},
      {"/guide_opacity?v=nan", 72, 560, 760},
      {"/guide_opacity", 100, 560, 760},
      {"/guide_size?w=5000&h=100", 100, 2600, 280},
      {"/guide_size?w=460&h=600", 100, 460, 600},
      {"/guide_size?w=900&h=tall", 100, 460, 600},
      {"/guide_size", 100, 560, 760},
  };
  for (const auto& c : guide_cases) {
    EXPECT_EQ(call(post(c.route)).body, "ok");
    auto g = GUIDE.get();
    EXPECT_EQ(g.opacity, c.opacity) << c.route;
    EXPECT_EQ(g.w, c.w) << c.route;
    EXPECT_EQ(g.h, c.h) << c.route;
  }
  EXPECT_EQ(opacity_alpha(86, OVERLAY_OPACITY_MIN), 219);
  EXPECT_EQ(opacity_alpha(100, GUIDE_OPACITY_MIN), 255);
  EXPECT_EQ(opacity_alpha(10, GUIDE_OPACITY_MIN), 63);
}

TEST_F(Overlay, SizesNeedTheWindow) {
  // Without the windows nothing is stored: the next start fits them anyway.
  call(post("/guide_size?w=900&h=1000"));
  call(post("/overlay_size?w=900&h=1000"));
  call(post("/guide_full"));
  EXPECT_EQ(GUIDE.get().w, 560);
  EXPECT_FALSE(GUIDE.get().full);
  EXPECT_EQ(OVERLAY.get().w, 540);
}

TEST_F(Overlay, FullScreenGuideTwiceComesBackToItsSize) {
  pretend_windows();
  call(post("/guide_size?w=700&h=500"));
  call(post("/guide_full"));
  auto g = GUIDE.get();
  EXPECT_TRUE(g.full);
  // No window loop here: the screen reads as 1920 x 1080.
  EXPECT_EQ(g.w, 1920);
  EXPECT_EQ(g.h, 1080);
  call(post("/guide_full"));
  g = GUIDE.get();
  EXPECT_FALSE(g.full);
  EXPECT_EQ(g.w, 700);
  EXPECT_EQ(g.h, 500);
  // Going full and then asking for a size ends full screen.
  call(post("/guide_full"));
  call(post("/guide_size?w=600&h=600"));
  EXPECT_FALSE(GUIDE.get().full);
}

TEST_F(Overlay, ConfigHidesWhenSwitchedOffAndTheHotkeyFollowsTheSettings) {
  publish({game("aria", 300)});
  register_running("aria", 1, nullptr);
  pretend_windows();
  settings({{"overlay", true}});
  overlay_show();
  call(post("/overlay_config"));
  EXPECT_TRUE(OVERLAY.get().shown);
  EXPECT_EQ(wanted_hotkey(), (platform::HotkeyCombo{HOTKEY_ALT, 0x57}));

  settings({{"overlay", true}, {"overlayHotkey", "ctrl+shift+g"}});
  EXPECT_EQ(wanted_hotkey(), (platform::HotkeyCombo{HOTKEY_CONTROL | HOTKEY_SHIFT, 0x47}));
  settings({{"overlay", true}, {"overlayHotkey", 12}});  // not text: the default
  EXPECT_EQ(wanted_hotkey(), (platform::HotkeyCombo{HOTKEY_ALT, 0x57}));

  settings({{"overlay", false}, {"overlayHotkey", "ctrl+g"}});
  EXPECT_EQ(call(post("/overlay_config")).body, "ok");
  EXPECT_FALSE(OVERLAY.get().shown);
  EXPECT_EQ(wanted_hotkey().vk, 0u);
  settings({{"overlay", "yes"}});  // only a real true switches it on
  EXPECT_EQ(wanted_hotkey().vk, 0u);

  // Without an overlay window no key is held at all.
  settings({{"overlay", true}});
  OVERLAY_WIN = 0;
  EXPECT_EQ(wanted_hotkey().vk, 0u);
}

}  // namespace
}  // namespace vyr::test
