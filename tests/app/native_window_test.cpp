// The program in its own window on a private desktop: the page shows, the
// window remembers its place, closes to the tray, recovers from a dead
// renderer, and the tray and notifications reach the desktop's services.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "icon/icon.h"
#include "library/fsutil.h"
#include "library/json.h"
#include "library/paths.h"
#include "tests/support/desktop.h"
#include "tests/support/desktop_bus.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

struct NativeWindow : Sandbox {
  fs::path aux;  // outside the library: fake openers, temp and home folders
  fs::path opened;

  void SetUp() override {
    Sandbox::SetUp();
    aux = base.string() + "-aux";
    opened = aux / "opened.log";
    fake_openers(aux / "bin", opened);
    for (const char* d : {"tmp", "home", "run"}) fs::create_directories(aux / d);
    fs::permissions(aux / "run", fs::perms::owner_all);
    make_game("Moonlit Tales", "Moonlit.exe");
    make_game("Star Haven", "StarHaven.exe");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(aux, ec);
    Sandbox::TearDown();
  }

  std::map<std::string, std::string> env(const std::string& display, const std::string& bus) {
    return {{"DISPLAY", display},
            {"WAYLAND_DISPLAY", ""},
            {"DBUS_SESSION_BUS_ADDRESS", bus},
            {"PATH", (aux / "bin").string() + ":" + std::getenv("PATH")},
            {"TMPDIR", (aux / "tmp").string()},
            {"HOME", (aux / "home").string()},
            {"XDG_RUNTIME_DIR", (aux / "run").string()},
            {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
            {"NO_AT_BRIDGE", "1"}};
  }

  void write_config(const json& cfg) { write(".vyrlibrary.json", cfg.dump()); }

  // The files a running program has mapped, one mapping a line.
  std::string maps_of(const Program& p) { return read(fs::path("/proc") / std::to_string(p.pid) / "maps"); }

  bool launch(Program& p, Desktop& d, const std::map<std::string, std::string>& extra = {}) {
    auto e = env(d.display, d.bus);
    for (const auto& [k, v] : extra) e[k] = v;
    return p.start({VYR_BINARY, "--base", base.string()}, e);
  }

  // The main window once it is on screen.
  unsigned long main_window(Desktop& d) {
    unsigned long win = 0;
    eventually(
        [&] {
          for (auto w : d.windows_titled("VYR Library")) {
            auto g = d.geometry(w);
            if (g && g->viewable && g->w > 100) win = w;
          }
          return win != 0;
        },
        90);
    return win;
  }

  bool viewable(Desktop& d, unsigned long win) {
    auto g = d.geometry(win);
    return g && g->viewable;
  }

  // The page has drawn: far more than the one or two colours of an empty view.
  bool page_drawn(Desktop& d, unsigned long win) {
    return eventually([&] { return d.colours(win) >= 12; }, 90);
  }

  json saved_window() {
    auto bytes = read_file(CONFIG_PATH);
    if (!bytes) return nullptr;
    json cfg = json::parse(*bytes, nullptr, false);
    return cfg.is_object() && cfg.contains("_window") ? cfg["_window"] : json();
  }
};

#define START_DESKTOP(d)                              \
  Desktop d;                                          \
  if (std::string why = d.start(); !why.empty()) { \
    GTEST_SKIP() << why;                              \
  }

TEST_F(NativeWindow, ShowsThePageAndRemembersItsPlace) {
  START_DESKTOP(d);
  // Saved while minimised on another monitor: the size is kept, the place not.
  write_config({{"_window", {{"w", 1200}, {"h", 760}, {"x", -25600}, {"y", -25600}}}});
  Desktop::Geo last;
  {
    Program p;
    ASSERT_TRUE(launch(p, d)) << "the program did not start";
    unsigned long win = main_window(d);
    ASSERT_NE(win, 0u) << "no main window";
    // The window code comes from the module beside the program.
    const fs::path module = fs::path(VYR_BINARY).parent_path() / "vyr-desktop.so";
    EXPECT_NE(maps_of(p).find(module.string()), std::string::npos) << maps_of(p);
    auto g = d.geometry(win);
    EXPECT_EQ(g->w, 1200);
    EXPECT_EQ(g->h, 760);
    EXPECT_GE(g->x, 0);
    EXPECT_GE(g->y, 0);
    EXPECT_TRUE(page_drawn(d, win)) << "the page never drew";
    // The window carries the program's icon: the moon's dark centre pixel.
    auto icon = d.icon(win);
    ASSERT_TRUE(icon.has_value());
    ASSERT_EQ(icon->w, 256);
    EXPECT_EQ(icon->argb[128 * 256 + 128], 0xFF11131Cul);
    EXPECT_EQ(icon->argb[0] >> 24, 0u);  // transparent corner
    EXPECT_FALSE(fs::exists(opened)) << "a browser was started: " << read(opened);
    // The overlay and the guide wait hidden.
    for (const char* title : {"VYR Overlay", "VYR Guide"}) {
      auto wins = d.windows_titled(title);
      ASSERT_EQ(wins.size(), 1u) << title;
      EXPECT_FALSE(viewable(d, wins[0])) << title;
    }

    // A drag of many small moves writes the config file once. (First let any
    // save from the desktop's own placement of the window go by.)
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int ino = inotify_init1(IN_NONBLOCK);
    inotify_add_watch(ino, base.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    for (int i = 0; i < 10; ++i) {
      d.move_resize(win, 200 + 10 * i, 150 + 5 * i, 1250, 780);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(eventually([&] { return saved_window().value("w", 0) == 1250; }, 20)) << saved_window();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    int writes = 0;
    char buf[4096];
    for (ssize_t n; (n = ::read(ino, buf, sizeof buf)) > 0;) {
      for (char* at = buf; at < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(at);
        if ((e->mask & IN_MOVED_TO) && e->len && std::string(e->name) == ".vyrlibrary.json") ++writes;
        at += sizeof(inotify_event) + e->len;
      }
    }
    close(ino);
    EXPECT_EQ(writes, 1);
    json saved = saved_window();
    EXPECT_EQ(saved.value("h", 0), 780);
    EXPECT_TRUE(saved.contains("x") && saved.contains("y")) << saved;
    last = *d.geometry(win);

    // With the tray off, closing the window ends the program.
    d.close(win);
    EXPECT_EQ(p.wait_exit(30), std::optional<int>(0));
  }

  Program again;
  ASSERT_TRUE(launch(again, d));
  unsigned long win = main_window(d);
  ASSERT_NE(win, 0u);
  auto g = d.geometry(win);
  EXPECT_EQ(g->x, last.x);
  EXPECT_EQ(g->y, last.y);
  EXPECT_EQ(g->w, 1250);
  EXPECT_EQ(g->h, 780);
}

TEST_F(NativeWindow, LivesInTheTrayAndShowsNotifications) {
  START_DESKTOP(d);
  DesktopBus services;
  ASSERT_EQ(services.start(d.bus), "");
  write_config({{"_prefs", {{"settings", {{"tray", true}, {"desktopNotify", true}}}}}});
  Program p;
  ASSERT_TRUE(launch(p, d));
  unsigned long win = main_window(d);
  ASSERT_NE(win, 0u);
  const int port = p.port();

  // The icon: registered with the notification area, visible, with its menu
  // and the program's own picture.
  ASSERT_TRUE(eventually([&] { return services.item_property("Status") == "Active"; }, 30));
  EXPECT_EQ(services.item_property("Title"), "VYR Library");
  EXPECT_EQ(services.menu_labels(), (std::vector<std::string>{"Open VYR Library", "Quit"}));
  auto icon_dir = services.item_property("IconThemePath");
  auto icon_name = services.item_property("IconName");
  ASSERT_TRUE(icon_dir && icon_name);
  EXPECT_EQ(read(fs::path(*icon_dir) / (*icon_name + ".png")), ensure_icon());

  // Closing hides the window; the program goes on; /show brings it back.
  d.close(win);
  ASSERT_TRUE(eventually([&] { return !viewable(d, win); }, 20));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_TRUE(p.alive());
  EXPECT_EQ(post_to(port, "/show"), "ok");
  EXPECT_TRUE(eventually([&] { return viewable(d, win); }, 20));

  // A notification arrives cut to the balloon's limits; clicking it shows
  // the window.
  json note = {{"title", std::string(100, 'T')}, {"body", std::string(300, 'b')}};
  EXPECT_EQ(post_to(port, "/notify", note.dump()), "ok");
  ASSERT_TRUE(eventually([&] { return services.notifications().size() == 1; }, 20));
  Notification n = services.notifications()[0];
  EXPECT_EQ(n.summary, std::string(63, 'T'));
  EXPECT_EQ(n.body, std::string(255, 'b'));
  EXPECT_EQ(n.timeout, 6000);
  EXPECT_EQ(n.icon, "dialog-information");
  EXPECT_NE(std::find(n.actions.begin(), n.actions.end(), "default"), n.actions.end());
  d.close(win);
  ASSERT_TRUE(eventually([&] { return !viewable(d, win); }, 20));
  services.click_notification(n.id);
  EXPECT_TRUE(eventually([&] { return viewable(d, win); }, 20));

  // A renderer that dies is replaced and the page loads again.
  ASSERT_TRUE(page_drawn(d, win));
  auto before = p.children("WebKitWebProces");
  ASSERT_FALSE(before.empty());
  for (pid_t r : before) kill(r, SIGKILL);
  EXPECT_TRUE(eventually(
      [&] {
        for (pid_t r : p.children("WebKitWebProces"))
          if (std::find(before.begin(), before.end(), r) == before.end()) return true;
        return false;
      },
      30));
  EXPECT_TRUE(page_drawn(d, win));

  // /settray hides the icon; the next notification shows it again.
  EXPECT_EQ(post_to(port, "/settray?on=0"), "ok");
  EXPECT_TRUE(eventually([&] { return services.item_property("Status") == "Passive"; }, 20));
  post_to(port, "/notify", R"({"title": "Update available", "body": "Moonlit Tales has a new version"})");
  EXPECT_TRUE(eventually([&] { return services.notifications().size() == 2; }, 20));
  EXPECT_TRUE(eventually([&] { return services.item_property("Status") == "Active"; }, 20));

  // Quit closes every window and ends the program.
  ASSERT_TRUE(services.menu_click("Quit"));
  EXPECT_EQ(p.wait_exit(30), std::optional<int>(0));
  EXPECT_TRUE(d.windows_titled("VYR Overlay").empty());
  EXPECT_FALSE(fs::exists(opened));
}

// A notification area that is there but does not take the icon at first gets
// it on a later try, without the user doing anything: an area that turns the
// first offer down (a panel still starting), and the indicator library's own
// start-up race, where the area answers the library before the library has a
// bus and its icon would never register.
TEST_F(NativeWindow, TheTrayIconIsOfferedAgainUntilTheAreaTakesIt) {
  struct Case {
    const char* what;
    int refused;
    bool late_bus;
    int registrations;
  };
  const Case cases[] = {
      {"the area turns the first offer down", 1, false, 2},
      {"the library gets its bus after the area's answer", 0, true, 1},
  };
  START_DESKTOP(d);
  write_config({{"_prefs", {{"settings", {{"tray", true}}}}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DesktopBus services;
    ASSERT_EQ(services.start(d.bus), "");
    services.refuse_registrations(c.refused);
    std::map<std::string, std::string> extra;
    if (c.late_bus) extra["LD_PRELOAD"] = VYR_LATE_BUS;
    Program p;
    ASSERT_TRUE(launch(p, d, extra));
    ASSERT_NE(main_window(d), 0u);
    ASSERT_TRUE(eventually([&] { return services.item_property("Status") == "Active"; }, 30))
        << services.registrations() << " registrations";
    EXPECT_EQ(services.registrations(), c.registrations);
    EXPECT_EQ(services.menu_labels(), (std::vector<std::string>{"Open VYR Library", "Quit"}));
    // Once taken, the icon stays: no further offers.
    std::this_thread::sleep_for(std::chrono::seconds(7));
    EXPECT_EQ(services.registrations(), c.registrations);
    ASSERT_TRUE(services.menu_click("Quit"));
    EXPECT_EQ(p.wait_exit(30), std::optional<int>(0));
  }
}

// The toolkit libraries are tens of megabytes once mapped: a server without
// a window, even on a desktop with the tray and notifications turned on,
// never loads them.
TEST_F(NativeWindow, WithoutAWindowNoDesktopLibraryIsMapped) {
  START_DESKTOP(d);
  DesktopBus services;
  ASSERT_EQ(services.start(d.bus), "");
  write_config({{"_prefs", {{"settings", {{"tray", true}, {"desktopNotify", true}}}}}});
  Program p;
  ASSERT_TRUE(p.start({VYR_BINARY, "--no-window", "--base", base.string()}, env(d.display, d.bus)));
  EXPECT_EQ(post_to(p.port(), "/notify", R"({"title": "Update available", "body": "Moonlit Tales"})"), "ok");
  EXPECT_EQ(post_to(p.port(), "/show"), "ok");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(p.alive());
  const std::string maps = maps_of(p);
  ASSERT_NE(maps.find("libc.so"), std::string::npos) << "maps not readable: " << maps;
  for (const char* lib : {"vyr-desktop.so", "libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcoregtk",
                          "libayatana-appindicator", "libnotify"})
    EXPECT_EQ(maps.find(lib), std::string::npos) << lib << " is mapped";
  kill(p.pid, SIGTERM);
  EXPECT_EQ(p.wait_exit(20), std::optional<int>(0));
}

// A program whose desktop module is missing or unusable falls back to the
// browser's app window, as without a display, and says why.
TEST_F(NativeWindow, WithoutAUsableDesktopModuleTheBrowserAppWindowOpens) {
  START_DESKTOP(d);
  struct Case {
    const char* name;
    const char* module;  // contents of vyr-desktop.so beside the program; null: none
  };
  for (const Case& c : {Case{"missing", nullptr}, Case{"not a library", "not an ELF file"}}) {
    SCOPED_TRACE(c.name);
    fs::path dir = aux / "alone";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(VYR_BINARY, dir / "vyr-library");
    if (c.module) write(dir / "vyr-desktop.so", c.module);
    fs::remove(opened);
    Program p;
    ASSERT_TRUE(p.start({(dir / "vyr-library").string(), "--base", base.string()}, env(d.display, d.bus),
                        aux / "err.log"));
    const std::string app = "--app=http://127.0.0.1:" + std::to_string(p.port()) + "/";
    EXPECT_TRUE(eventually([&] { return read(opened).find(app) != std::string::npos; }, 20)) << read(opened);
    EXPECT_NE(read(aux / "err.log").find("desktop module is unavailable"), std::string::npos)
        << read(aux / "err.log");
    EXPECT_TRUE(d.windows_titled("VYR Library").empty());
    kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait_exit(20), std::optional<int>(0));
  }
}

TEST_F(NativeWindow, WithoutADisplayTheBrowserAppWindowOpens) {
  Program p;
  ASSERT_TRUE(p.start({VYR_BINARY, "--base", base.string()}, env("", "")));
  const std::string app = "--app=http://127.0.0.1:" + std::to_string(p.port()) + "/";
  ASSERT_TRUE(eventually([&] { return read(opened).find(app) != std::string::npos; }, 20)) << read(opened);
  EXPECT_EQ(read(opened).rfind("msedge ", 0), 0u) << read(opened);
  // /show opens the page again in a new app window.
  EXPECT_EQ(post_to(p.port(), "/show"), "ok");
  EXPECT_TRUE(eventually(
      [&] {
        std::string log = read(opened);
        return std::count(log.begin(), log.end(), '\n') == 2;
      },
      20));
  kill(p.pid, SIGTERM);
  EXPECT_EQ(p.wait_exit(20), std::optional<int>(0));
}

}  // namespace
}  // namespace vyr::test
