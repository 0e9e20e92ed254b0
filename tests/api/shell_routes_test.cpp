/*
 * Runs requests through the route handlers with recording callbacks installed in place of the
 * desktop shell, then compares what was recorded with what each request should cause. Whether a
 * notification gets through depends on the settings stored in the shared CONFIG, which the tests
 * rewrite while holding CONFIG_LOCK. The last test needs no fixture and checks directly how
 * notification text is cut.
 */
#include <gtest/gtest.h>

#include "api/shell.h"
#include "app/tray.h"
#include "library/store.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

// Records what the routes ask of the desktop shell.
struct ShellRoutes : Sandbox {
  std::vector<bool> tray;
  std::vector<std::pair<std::string, std::string>> notes;
  int shows = 0;
  void SetUp() override {
    Sandbox::SetUp();
    install_shell({[this] { ++shows; }, [this](bool on) { tray.push_back(on); },
                   [this](const std::string& t, const std::string& b) { notes.emplace_back(t, b); }});
  }
  void TearDown() override {
    // The callbacks capture this fixture, so they are replaced before it goes away.
    install_shell({});
    Sandbox::TearDown();
  }
  // Replaces the whole _prefs object, so nothing set by an earlier call in the same test lingers.
  void settings(const json& s) {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG["_prefs"] = {{"settings", s}};
    mark_config_changed();
  }
};

TEST_F(ShellRoutes, SettrayShowsUnlessOnIsZeroOrFalse) {
  for (const char* q : {"/settray", "/settray?on=1", "/settray?on=", "/settray?on=yes", "/settray?on=0",
                        "/settray?on=false"}) {
    Reply r = call(post(q));
    EXPECT_EQ(r.status, 200) << q;
    EXPECT_EQ(r.body, "ok") << q;
  }
  // A missing, empty or unknown value counts as on, giving four true entries and then two false
  // ones in request order.
  EXPECT_EQ(tray, (std::vector<bool>{true, true, true, true, false, false}));
  call(post("/show"));
  EXPECT_EQ(shows, 1);
}

TEST_F(ShellRoutes, NotifyOnlyWhenDesktopNotificationsAreOn) {
  call(post("/notify", R"({"title": "Aiko is online", "body": "VYR Library"})"));
  settings({{"desktopNotify", "yes"}});  // only a real true counts
  call(post("/notify", R"({"title": "Aiko is online"})"));
  EXPECT_TRUE(notes.empty());

  settings({{"desktopNotify", true}});
  struct Case {
    const char* body;
    std::pair<std::string, std::string> want;
  } cases[] = {
      {R"({"title": "Update available", "body": "Moonlit has a new version"})",
       {"Update available", "Moonlit has a new version"}},
      {R"({"body": "only text"})", {"VYR Library", "only text"}},
      {R"({"title": "only title"})", {"only title", ""}},
      {"not json at all", {"VYR Library", ""}},
      {"[1, 2]", {"VYR Library", ""}},
      {R"({"title": 7, "body": null})", {"7", ""}},
  };
  // A missing title falls back to "VYR Library", a missing or null body to an empty string, and
  // the number 7 becomes "7". Input that is not a JSON object still notifies, as if it had no
  // fields.
  for (const auto& c : cases) {
    notes.clear();
    Reply r = call(post("/notify", c.body));
    EXPECT_EQ(r.body, "ok");
    ASSERT_EQ(notes.size(), 1u) << c.body;
    EXPECT_EQ(notes[0], c.want) << c.body;
  }
}

TEST_F(ShellRoutes, TraySettingsReadAsOffWhenUnreadable) {
  // Each value breaks at a different depth: _prefs itself, its settings, the tray value, and
  // nothing there at all.
  for (const char* prefs : {R"("broken")", R"({"settings": "broken"})", R"({"settings": {"tray": 1}})", R"({})"}) {
    {
      std::lock_guard lk(CONFIG_LOCK);
      CONFIG["_prefs"] = json::parse(prefs);
      mark_config_changed();
    }
    EXPECT_FALSE(_tray_enabled()) << prefs;
    EXPECT_FALSE(_desktop_notify_enabled()) << prefs;
  }
  settings({{"tray", true}, {"desktopNotify", false}});
  EXPECT_TRUE(_tray_enabled());
  EXPECT_FALSE(_desktop_notify_enabled());
}

// Without a native window there is no icon: the routes answer and nothing
// else happens.
TEST_F(ShellRoutes, WithoutTheNativeWindowTrayAndNotifyDoNothing) {
  install_shell({[] {}, [](bool on) { tray_set_visible(on); },
                 [](const std::string& t, const std::string& b) { desktop_notify(t, b); }});
  // Notifications are switched on so that the request gets past the settings check and reaches
  // desktop_notify.
  settings({{"desktopNotify", true}});
  EXPECT_EQ(call(post("/settray?on=1")).body, "ok");
  EXPECT_EQ(call(post("/notify", R"({"title": "x"})")).body, "ok");
  EXPECT_FALSE(tray_exists());
}

TEST(NotificationText, CutsTitleAndTextByCharacters) {
  std::string title(100, 'T'), text(300, 'b');
  auto [t, b] = notification_text(title, text);
  EXPECT_EQ(t, std::string(63, 'T'));
  EXPECT_EQ(b, std::string(255, 'b'));
  EXPECT_EQ(notification_text("", "x").first, "VYR Library");
  // Characters, not bytes: a cut never splits one.
  std::string kana;
  for (int i = 0; i < 70; ++i) kana += "\xE3\x81\x82";  // あ
  auto [kt, kb] = notification_text(kana, "short");
  // Each character here takes three bytes, so 63 of the 70 make 189 bytes; a cut at 63 bytes would
  // keep just 21.
  EXPECT_EQ(kt.size(), 63u * 3);
  EXPECT_EQ(kt, kana.substr(0, 63 * 3));
  EXPECT_EQ(kb, "short");
}

}  // namespace
}  // namespace vyr::test
