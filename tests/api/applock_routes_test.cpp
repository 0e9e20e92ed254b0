/*
 * Checks the PIN lock from three sides: the routes that set, enter and re-arm it, the page that is
 * rendered, and the preferences that are published or posted back. Tests write the lock fields
 * pinHash and unlockBoot straight into the _prefs section of CONFIG, send a request, and then
 * compare the reply with the section in memory and in the saved file. The page counts as unlocked
 * when no PIN is stored or when unlockBoot lies close enough to this boot's id. Direct access to
 * CONFIG is made under CONFIG_LOCK, which is released before a request is sent or a page is
 * rendered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/page.h"
#include "library/applock.h"
#include "library/paths.h"
#include "library/prefs.h"
#include "library/store.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

// Sets the lock state directly in CONFIG instead of through the routes, so a test of /unlock or
// /lock does not depend on /setpin working.
class AppLock : public Sandbox {
 protected:
  // The number of the state appears in the trace of SetPinStateTable: 0 for no_pin, 1 for
  // unlocked, 2 for locked.
  enum class State { no_pin, unlocked, locked };

  // Stores the PIN 1234 (unlocked in this boot, or locked) or no PIN at all.
  void enter(State s) {
    // Held over all the writes, so other code that takes this lock cannot see the PIN hash without
    // its unlockBoot.
    std::lock_guard lk(CONFIG_LOCK);
    // Replaces the whole section, which drops a PIN left by the previous case. The "sort" entry is
    // there so that tests can see whether a route disturbs unrelated preferences.
    CONFIG["_prefs"] = {{"sort", "added"}};
    mark_config_changed();
    if (s == State::no_pin) return;
    CONFIG["_prefs"]["pinHash"] = _pin_hash("1234");
    mark_config_changed();
    // The current boot id reads as unlocked; 0 is too far from it to match and reads as locked.
    CONFIG["_prefs"]["unlockBoot"] = s == State::unlocked ? boot_id() : 0;
    mark_config_changed();
  }

  // Returns a copy taken under the lock, so a snapshot made before a request stays as it was. A
  // missing section gives an empty object.
  json stored_prefs() {
    std::lock_guard lk(CONFIG_LOCK);
    return CONFIG.value("_prefs", json::object());
  }

  // "true" or "false": what the page is told about the lock.
  std::string page_locked() {
    std::string page = render_page(HANDLER);
    const std::string marker = "const LOCKED = ";
    auto at = page.find(marker);
    // "?" equals neither "true" nor "false", so a page without the marker fails the comparison.
    if (at == std::string::npos) return "?";
    at += marker.size();
    // Cuts out the text up to the semicolon: "const LOCKED = true;" gives "true".
    return page.substr(at, page.find(';', at) - at);
  }
};

TEST_F(AppLock, PinHashIsSaltedSha256InLowerHex) {
  // A terminator counted into the salt, or a character lost from it, would change the hash of the
  // same PIN, and PINs already stored would stop matching.
  EXPECT_EQ(PIN_SALT.size(), 9u);
  // SHA-256 of "vyr.lock9" + "1234", computed independently.
  EXPECT_EQ(_pin_hash("1234"), "2ef49744d9fc77b5af4966dd775031afd90cebdd81fae00b8d7720930a89c284");
  EXPECT_NE(_pin_hash("1234"), _pin_hash("1235"));
}

TEST_F(AppLock, SetPinStateTable) {
  struct Case {
    State state;
    std::string body;
    int status;
    std::string reply;
    std::string pin_after;  // "" = no PIN, "same" = unchanged
  };
  // Outer white space is trimmed first, so " 4321\n" stores 4321 and a blank body counts as empty,
  // which removes the PIN. The locked rows get 403 even for malformed bodies: the lock is checked
  // before the format.
  const std::vector<Case> cases = {
      {State::no_pin, "4321", 200, "ok", "4321"},
      {State::no_pin, " 4321\n", 200, "ok", "4321"},
      {State::unlocked, "5678", 200, "ok", "5678"},
      {State::unlocked, "12345", 400, "bad pin", "same"},
      {State::unlocked, "12a4", 400, "bad pin", "same"},
      {State::unlocked, "123", 400, "bad pin", "same"},
      {State::unlocked, "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94", 400, "bad pin", "same"},  // full-width digits
      {State::unlocked, "12\xFF" "4", 400, "bad pin", "same"},  // not UTF-8: never read as "remove"
      {State::unlocked, "", 200, "ok", ""},
      {State::unlocked, "  \n", 200, "ok", ""},
      {State::no_pin, "", 200, "ok", ""},
      {State::locked, "5678", 403, "no", "same"},
      {State::locked, "12345", 403, "no", "same"},
      {State::locked, "12a4", 403, "no", "same"},
      {State::locked, "", 403, "no", "same"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("body '" + c.body + "' state " + std::to_string(static_cast<int>(c.state)));
    enter(c.state);
    json before = stored_prefs();
    Reply r = call(post("/setpin", c.body));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
    json after = stored_prefs();
    // Checked for refused and accepted requests alike: changing the PIN must leave the other
    // preferences in place.
    EXPECT_EQ(after["sort"], "added");
    if (c.pin_after == "same") {
      // Compares the whole section, so a refused request may not touch unlockBoot either.
      EXPECT_EQ(after, before);
    } else if (c.pin_after.empty()) {
      // Removing the PIN takes unlockBoot with it, in memory and, for the hash, in the saved file
      // as well.
      EXPECT_FALSE(after.contains("pinHash"));
      EXPECT_FALSE(after.contains("unlockBoot"));
      EXPECT_FALSE(is_locked());
      EXPECT_FALSE(config_file()["_prefs"].contains("pinHash"));
    } else {
      EXPECT_EQ(after["pinHash"], _pin_hash(c.pin_after));
      EXPECT_EQ(after["unlockBoot"], boot_id());  // a new PIN leaves the app unlocked
      EXPECT_FALSE(is_locked());
      // The file already matches memory when the reply arrives, so the new PIN survives a restart.
      EXPECT_EQ(config_file()["_prefs"], after);
    }
  }
}

TEST_F(AppLock, UnlockChecksThePin) {
  // No PIN is stored at this point, and /unlock refuses rather than taking the absence of one as a
  // match.
  Reply none = call(post("/unlock", "1234"));
  EXPECT_EQ(none.status, 403);
  EXPECT_EQ(none.body, "no");

  enter(State::locked);
  ASSERT_TRUE(is_locked());
  // "12345" begins with the right PIN and "01234" ends with it, so a comparison of only a part
  // would let them through.
  for (const char* wrong : {"1235", "", "12345", "01234"}) {
    Reply r = call(post("/unlock", wrong));
    EXPECT_EQ(r.status, 403) << wrong;
    EXPECT_EQ(r.body, "no");
  }
  EXPECT_TRUE(is_locked());
  EXPECT_EQ(stored_prefs()["unlockBoot"], 0);

  // White space around the PIN is trimmed here too, as in /setpin.
  Reply r = call(post("/unlock", " 1234\r\n"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "ok");
  EXPECT_FALSE(is_locked());
  EXPECT_EQ(config_file()["_prefs"]["unlockBoot"], boot_id());
}

TEST_F(AppLock, LockNeedsAPinAndRelocks) {
  Reply none = call(post("/lock"));
  EXPECT_EQ(none.status, 409);
  EXPECT_EQ(none.body, "no pin");
  // The refused /lock must not leave an unlockBoot behind in a section without a PIN.
  EXPECT_FALSE(stored_prefs().contains("unlockBoot"));

  enter(State::unlocked);
  EXPECT_EQ(page_locked(), "false");
  Reply r = call(post("/lock"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "ok");
  // Locking is stored as unlockBoot 0 while the hash stays, so the same PIN opens the app again
  // below.
  EXPECT_EQ(config_file()["_prefs"]["unlockBoot"], 0);
  EXPECT_EQ(page_locked(), "true");
  // While locked the PIN cannot be changed, only entered.
  EXPECT_EQ(call(post("/setpin", "")).status, 403);
  EXPECT_EQ(call(post("/unlock", "1234")).status, 200);
  EXPECT_EQ(page_locked(), "false");
}

TEST_F(AppLock, PageLockRule) {
  // Read once, so that all offsets in the table count from the same value.
  const long long now = boot_id();
  struct Case {
    json pin;
    json unlock;
    std::string locked;
  };
  // A stored value up to 90 below the current id still counts as this boot: now - 90 is unlocked,
  // now - 91 is locked. A value of the wrong type is treated as locked, not as an error.
  const std::vector<Case> cases = {
      {_pin_hash("1234"), now, "false"},
      {_pin_hash("1234"), now + 60, "false"},   // the boot id wobbles a little
      {_pin_hash("1234"), now - 90, "false"},
      {_pin_hash("1234"), now - 91, "true"},    // another boot
      {_pin_hash("1234"), now + 3600, "true"},
      {_pin_hash("1234"), 0, "true"},           // after /lock
      {_pin_hash("1234"), nullptr, "true"},     // never unlocked
      {_pin_hash("1234"), "soon", "true"},      // not a number
      {"", 0, "false"},                         // empty hash: no PIN
      {nullptr, 0, "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pin.dump() + " " + c.unlock.dump());
    {
      std::lock_guard lk(CONFIG_LOCK);
      CONFIG["_prefs"] = json::object();
      mark_config_changed();
      // Null in the table means the field is left out, which keeps "no field" apart from an empty
      // hash or a 0.
      if (!c.pin.is_null()) CONFIG["_prefs"]["pinHash"] = c.pin;
      mark_config_changed();
      if (!c.unlock.is_null()) CONFIG["_prefs"]["unlockBoot"] = c.unlock;
      mark_config_changed();
    }
    EXPECT_EQ(page_locked(), c.locked);
  }
}

TEST_F(AppLock, PublishedPrefsHideTheLockFields) {
  enter(State::unlocked);
  json p = published_prefs();
  // An exact comparison: pinHash or unlockBoot showing up beside hasPin would fail it.
  EXPECT_EQ(p, json({{"sort", "added"}, {"hasPin", true}}));
  enter(State::no_pin);
  EXPECT_EQ(published_prefs()["hasPin"], false);
}

TEST_F(AppLock, SetPrefsNeverTouchesTheLockFields) {
  enter(State::locked);
  json lock_fields = stored_prefs();
  // Leaves pinHash and unlockBoot, the values that must come through the posts below unchanged.
  lock_fields.erase("sort");

  // If the posted lock fields were taken, the PIN would become 0000 and the app would be unlocked
  // at once, since unlockBoot carries the current boot id.
  json posted = {{"sort", "played"},
                 {"libraries", json::array({"/games/more"})},
                 {"settings", {{"bg", false}}},
                 {"hasPin", false},
                 {"pinHash", _pin_hash("0000")},
                 {"unlockBoot", boot_id()}};
  Reply r = call(post("/setprefs", posted.dump()));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "ok");
  json stored = config_file()["_prefs"];
  EXPECT_EQ(stored["sort"], "played");
  EXPECT_EQ(stored["settings"], json({{"bg", false}}));
  // hasPin is worked out when the preferences are published, so a posted value is dropped and not
  // stored.
  EXPECT_FALSE(stored.contains("hasPin"));
  EXPECT_EQ(stored["pinHash"], lock_fields["pinHash"]);
  EXPECT_EQ(stored["unlockBoot"], lock_fields["unlockBoot"]);
  EXPECT_TRUE(is_locked());

  // The section is replaced as a whole: what the page leaves out is gone.
  EXPECT_EQ(call(post("/setprefs", R"({"sort":"name"})")).status, 200);
  stored = config_file()["_prefs"];
  EXPECT_FALSE(stored.contains("libraries"));
  EXPECT_FALSE(stored.contains("settings"));
  EXPECT_EQ(stored["pinHash"], lock_fields["pinHash"]);

  // Without a stored PIN, a posted one is not taken either.
  enter(State::no_pin);
  EXPECT_EQ(call(post("/setprefs", posted.dump())).status, 200);
  EXPECT_FALSE(stored_prefs().contains("pinHash"));
  EXPECT_FALSE(stored_prefs().contains("unlockBoot"));
  EXPECT_EQ(published_prefs()["hasPin"], false);
}

TEST_F(AppLock, SetPrefsRefusesBodiesThatAreNotObjects) {
  enter(State::unlocked);
  json before = stored_prefs();
  // The last body has the shape of an object but holds the byte FF, which is not valid UTF-8, so
  // it is refused like broken JSON.
  for (const char* body : {"", "not json", "{\"sort\":", "[1,2]", "\"text\"", "5", "null", "{\"a\":\"\xFF\"}"}) {
    Reply r = call(post("/setprefs", body));
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.body, "bad");
  }
  EXPECT_EQ(stored_prefs(), before);
  // enter() changes only the config in memory, so a file here would mean that a refused request
  // had saved something.
  EXPECT_FALSE(fs::exists(CONFIG_PATH));
}

}  // namespace
}  // namespace vyr::test
