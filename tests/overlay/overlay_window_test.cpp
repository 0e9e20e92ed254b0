// The overlay and guide windows of the real program on a private desktop:
// the hotkey, showing over a running game, following the game's focus,
// sizes and opacity as the desktop sees them, and a hotkey another program
// holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/desktop.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

constexpr unsigned X_SHIFT = 1, X_CONTROL = 4, X_ALT = 8;  // X modifier masks

struct OverlayWindows : Sandbox {
  fs::path aux;

  void SetUp() override {
    Sandbox::SetUp();
    aux = base.string() + "-aux";
    for (const char* d : {"tmp", "home", "run"}) fs::create_directories(aux / d);
    fs::permissions(aux / "run", fs::perms::owner_all);
    // The game: a window of its own and a child process with another.
    fs::path exe = write("Moonlit Tales/Moonlit.exe", std::string("#!/bin/sh\nexec '") + VYR_TEST_WINDOW +
                                                          "' 'Moonlit Window' 'Moonlit Child'\n");
    ::chmod(exe.c_str(), 0755);
  }
  void TearDown() override {
    // The game runs in a session of its own and outlives the program.
    for (const auto& e : fs::directory_iterator("/proc")) {
      std::error_code ec;
      fs::path cwd = fs::read_symlink(e.path() / "cwd", ec);
      if (!ec && cwd.string().rfind(base.string(), 0) == 0) ::kill(std::stoi(e.path().filename()), SIGKILL);
    }
    std::error_code ec;
    fs::remove_all(aux, ec);
    Sandbox::TearDown();
  }

  std::map<std::string, std::string> env(const Desktop& d) {
    return {{"DISPLAY", d.display},
            {"WAYLAND_DISPLAY", ""},
            {"DBUS_SESSION_BUS_ADDRESS", d.bus},
            {"TMPDIR", (aux / "tmp").string()},
            {"HOME", (aux / "home").string()},
            {"XDG_RUNTIME_DIR", (aux / "run").string()},
            {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
            {"NO_AT_BRIDGE", "1"}};
  }

  unsigned long window(Desktop& d, const std::string& title) {
    unsigned long win = 0;
    eventually(
        [&] {
          auto all = d.windows_titled(title);
          win = all.empty() ? 0 : all[0];
          return win != 0;
        },
        60);
    return win;
  }

  static bool viewable(Desktop& d, unsigned long win) {
    auto g = d.geometry(win);
    return g && g->viewable;
  }

  // The opacity hint the desktop reads for a per-cent alpha of 255.
  static unsigned long opacity_hint(int alpha) {
    return static_cast<unsigned long>(alpha / 255.0 * 0xFFFFFFFFul);
  }

  // Whether the program holds a combination. The program is given time to
  // take it first: a test grab made at the same moment would be a rival.
  static bool held(Desktop& d, unsigned mods, const std::string& key) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return eventually([&] { return !d.key_free(mods, key); }, 10);
  }

  int count(const fs::path& file, const std::string& what) {
    std::string s = read(file);
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(OverlayWindows, FollowTheGameAndTheSettings) {
  Desktop d;
  if (std::string why = d.start(); !why.empty()) GTEST_SKIP() << why;
  if (!d.xdotool({"version"})) GTEST_SKIP() << "xdotool is not installed (scripts/deps test installs it)";
  write(".vyrlibrary.json", json({{"_prefs", {{"settings", {{"overlay", true}}}}}}).dump());

  // Another program holds Alt+W when this one starts: it says so once and
  // runs on without a hotkey.
  ASSERT_TRUE(d.grab_key(X_ALT, "w"));
  fs::path err = aux / "stderr.txt";
  Program p;
  ASSERT_TRUE(p.start({VYR_BINARY, "--base", base.string()}, env(d), err));
  const int port = p.port();
  unsigned long overlay = window(d, "VYR Overlay"), guide = window(d, "VYR Guide");
  ASSERT_NE(overlay, 0u);
  ASSERT_NE(guide, 0u);
  const std::string taken = "held by another program";
  ASSERT_TRUE(eventually([&] { return count(err, taken) == 1; }, 30)) << read(err);
  EXPECT_EQ(post_to(port, "/overlay_config"), "ok");
  EXPECT_EQ(post_to(port, "/overlay_config"), "ok");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(count(err, taken), 1) << read(err);
  EXPECT_TRUE(p.alive());

  // Once it is free and the settings are applied again, the program holds it.
  d.ungrab_key(X_ALT, "w");
  post_to(port, "/overlay_config");
  ASSERT_TRUE(held(d, X_ALT, "w"));
  // With Num Lock or Caps Lock on as well.
  EXPECT_FALSE(d.key_free(X_ALT | 16, "w"));
  EXPECT_FALSE(d.key_free(X_ALT | 2, "w"));

  // No game runs: the hotkey opens nothing.
  d.xdotool({"key", "alt+w"});
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_FALSE(viewable(d, overlay));

  ASSERT_EQ(post_to(port, "/launch?i=0"), "ok");
  unsigned long game = window(d, "Moonlit Window"), child = window(d, "Moonlit Child");
  ASSERT_NE(game, 0u);
  ASSERT_NE(child, 0u);
  d.xdotool({"windowactivate", "--sync", std::to_string(game)});

  // The hotkey lays the overlay over the whole monitor, faded to 86 %.
  d.xdotool({"key", "alt+w"});
  ASSERT_TRUE(eventually([&] { return viewable(d, overlay); }, 20));
  EXPECT_TRUE(eventually(
      [&] {
        auto g = d.geometry(overlay);
        return g && g->x == 0 && g->y == 0 && g->w == 1920 && g->h == 1080;
      },
      10));
  EXPECT_TRUE(eventually([&] { return d.cardinal(overlay, "_NET_WM_WINDOW_OPACITY") == opacity_hint(219); }, 10));
  EXPECT_EQ(post_to(port, "/guide_show"), "ok");
  ASSERT_TRUE(eventually([&] { return viewable(d, guide); }, 20));

  // A process the game started, in front: both stay.
  d.xdotool({"windowactivate", "--sync", std::to_string(child)});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(viewable(d, overlay));
  EXPECT_TRUE(viewable(d, guide));

  // Another application in front: both hide.
  d.start_app({VYR_TEST_WINDOW, "Other App"});
  unsigned long other = window(d, "Other App");
  ASSERT_NE(other, 0u);
  d.xdotool({"windowactivate", "--sync", std::to_string(other)});
  EXPECT_TRUE(eventually([&] { return !viewable(d, overlay) && !viewable(d, guide); }, 10));

  // The guide's sizes, full screen and back, and its fading.
  d.xdotool({"windowactivate", "--sync", std::to_string(game)});
  post_to(port, "/guide_show");
  ASSERT_TRUE(eventually([&] { return viewable(d, guide); }, 20));
  auto size_is = [&](int x, int y, int w, int h) {
    return eventually(
        [&] {
          auto g = d.geometry(guide);
          return g && g->w == w && g->h == h && (x < 0 || (g->x == x && g->y == y));
        },
        10);
  };
  post_to(port, "/guide_size?w=700&h=500");
  EXPECT_TRUE(size_is(-1, -1, 700, 500));
  post_to(port, "/guide_full");
  EXPECT_TRUE(size_is(0, 0, 1920, 1080));
  post_to(port, "/guide_full");
  EXPECT_TRUE(size_is(0, 0, 700, 500));
  post_to(port, "/guide_opacity?v=10");
  EXPECT_TRUE(eventually([&] { return d.cardinal(guide, "_NET_WM_WINDOW_OPACITY") == opacity_hint(63); }, 10));

  // Switching the overlay off hides it and lets the key go.
  d.xdotool({"key", "alt+w"});
  ASSERT_TRUE(eventually([&] { return viewable(d, overlay); }, 20));
  EXPECT_EQ(post_to(port, "/setprefs", R"({"settings": {"overlay": false}})"), "ok");
  EXPECT_EQ(post_to(port, "/overlay_config"), "ok");
  EXPECT_TRUE(eventually([&] { return !viewable(d, overlay); }, 10));
  EXPECT_TRUE(eventually([&] { return d.key_free(X_ALT, "w"); }, 10));

  // Another combination, then a key that cannot be a hotkey: nothing held.
  post_to(port, "/setprefs", R"({"settings": {"overlay": true, "overlayHotkey": "ctrl+shift+g"}})");
  post_to(port, "/overlay_config");
  EXPECT_TRUE(held(d, X_CONTROL | X_SHIFT, "g"));
  EXPECT_TRUE(d.key_free(X_ALT, "w"));
  post_to(port, "/setprefs", R"({"settings": {"overlay": true, "overlayHotkey": "esc"}})");
  EXPECT_EQ(post_to(port, "/overlay_config"), "ok");
  EXPECT_TRUE(eventually([&] { return d.key_free(X_CONTROL | X_SHIFT, "g"); }, 10));
  EXPECT_TRUE(d.key_free(0, "Escape"));
  EXPECT_TRUE(d.key_free(X_ALT, "w"));
  EXPECT_EQ(count(err, taken), 1);

  post_to(port, "/stopgame?i=0");
  EXPECT_TRUE(p.alive());
}

}  // namespace
}  // namespace vyr::test
