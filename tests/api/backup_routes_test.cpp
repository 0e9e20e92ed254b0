/*
 * Checks that a backup written by /export can be given to /import and brings back the same game
 * data. Export writes the config, without the session token, to the desktop or else to the base
 * folder, and answers with the path. Import replaces the config with the posted object, keeps the
 * current token, brings old keys up to date, saves, rescans and answers with the new game list.
 * The tests compare the config in memory with the file on disk, and a refused import must leave
 * both unchanged.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "api/page.h"
#include "app/lifecycle.h"
#include "api/list_entry.h"
#include "library/applock.h"
#include "library/backup.h"
#include "library/paths.h"
#include "library/prefs.h"
#include "library/store.h"
#include "platform/platform.h"
#include "tests/support/env.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

class Backup : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    // The desktop lies inside the sandbox, so exports do not land on the real one.
    desk = base / "desk";
    fs::create_directories(desk);
    // Held in an optional so that it can begin here, once the folder is known, and end in TearDown
    // before the sandbox does.
    desktop_env.emplace("XDG_DESKTOP_DIR", desk.string());
#ifdef _WIN32
    // Windows takes its known folder, not the variable.
    platform::set_desktop_dir_override(desk);
#endif
  }
  void TearDown() override {
    platform::set_desktop_dir_override({});
    desktop_env.reset();
    Sandbox::TearDown();
  }

  // Also on disk, as the program would have it.
  void set_config(const json& c) {
    // Replaces the whole config and saves it under the same lock, so memory and file start out
    // equal.
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG = c;
    mark_config_changed();
    save_config();
  }
  bool page_locked() { return render_page(HANDLER).find("const LOCKED = true;") != std::string::npos; }

  // The list without the sizes, which a background pass fills in later.
  static json without_sizes(json list) {
    // Works on its own copy, so the caller's list keeps its sizes.
    for (auto& e : list) e.erase("size");
    return list;
  }

  fs::path desk;
  std::optional<EnvVar> desktop_env;
};

// Holds neither a PIN nor a _social section, so it also serves as a backup that removes the lock
// and as a config that export leaves unchanged.
const json LIBRARY = {
    {"_prefs", {{"sort", "playtime"}, {"settings", {{"bg", false}}}}},
    {"_collections", json::array({{{"id", 1}, {"name", "Best"}}})},
    {"alpha quest", {{"notes", "route A first"}, {"playtime", 3600}, {"fav", true}, {"tags", {"vn"}}}},
    {"beta story", {{"played", 1700000000}, {"status", "completed"}}},
};

TEST_F(Backup, ExportWritesTheConfigToTheDesktop) {
  json c = LIBRARY;
  c["_social"] = {{"url", "https://social.example"}, {"username", "me"}, {"token", "s3cret-session"}};
  set_config(c);
  fs::path target = desk / "VYR-Library-backup.json";
  // An earlier backup under the same name is to be replaced without asking.
  write("desk/VYR-Library-backup.json", "an older backup");

  Reply r = call(get("/export"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.content_type.rfind("text/plain", 0), 0u);
  EXPECT_EQ(r.body, target.string());
  std::string bytes = read(target);
  // Searches the raw text, so the token would be found under any key, not only in its usual place.
  EXPECT_EQ(bytes.find("s3cret-session"), std::string::npos);
  json saved = json::parse(bytes);
  json expected = c;
  // The token is the only difference allowed; the address and user name are part of the backup.
  expected["_social"].erase("token");
  EXPECT_EQ(saved, expected);
  EXPECT_FALSE(fs::exists(desk / "VYR-Library-backup.json.tmp"));
  // The running program's config is not touched by an export.
  EXPECT_EQ(config(), c);
}

TEST_F(Backup, WithoutADesktopTheBackupGoesToTheBaseFolder) {
  // This home has no desktop folder and the variable names one that does not exist, which leaves
  // the base folder as the place to write.
  fs::create_directories(base / "home");
  EnvVar home("HOME", (base / "home").string());
  EnvVar xdg("XDG_DESKTOP_DIR", (base / "no-such-desktop").string());
#ifdef _WIN32
  platform::set_desktop_dir_override(base / "no-such-desktop");
#endif
  set_config(LIBRARY);
  Reply r = call(get("/export"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, (BASE_DIR / "VYR-Library-backup.json").string());
  EXPECT_EQ(json::parse(read(BASE_DIR / "VYR-Library-backup.json")), LIBRARY);
}

TEST_F(Backup, FailedExportAnswers500AndKeepsWhatWasThere) {
  set_config(LIBRARY);
  fs::path target = desk / "VYR-Library-backup.json";

  // Something in the way of the temporary file: the earlier backup stays whole.
  write("desk/VYR-Library-backup.json", "earlier backup");
  // A folder under the name of the temporary file keeps it from being written, so the export fails
  // before it reaches the earlier backup.
  fs::create_directories(desk / "VYR-Library-backup.json.tmp");
  Reply r = call(get("/export"));
  EXPECT_EQ(r.status, 500);
  EXPECT_FALSE(r.body.empty());
  EXPECT_NE(r.body, "ok");
  EXPECT_EQ(read(target), "earlier backup");

  // A folder where the backup file belongs is not replaced.
  fs::remove_all(desk);
  // Creates a folder with the backup's own name, so here it is the last step, replacing the
  // target, that fails.
  write("desk/VYR-Library-backup.json/keep.txt", "mine");
  r = call(get("/export"));
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.find("VYR-Library-backup.json"), std::string::npos) << r.body;
  EXPECT_EQ(read(target / "keep.txt"), "mine");
  // The failure comes after the temporary file could be written, and it must not be left behind.
  EXPECT_FALSE(fs::exists(desk / "VYR-Library-backup.json.tmp"));
}

TEST_F(Backup, ExportThenImportGivesTheSameGameData) {
  make_game("Alpha Quest");
  make_game("Beta Story");
  set_config(LIBRARY);
  // The list as the page would get it serves as the reference, so the comparison covers the
  // scanned games together with their config data.
  json before = without_sizes(list_entries(*scan_and_publish(HANDLER)));
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(before[0]["notes"], "route A first");

  Reply exported = call(get("/export"));
  ASSERT_EQ(exported.status, 200) << exported.body;
  // Changes the data after the export, so an equal list at the end can only come from the import.
  set_config({{"alpha quest", {{"notes", "changed since"}}}, {"_prefs", {{"sort", "name"}}}});
  ASSERT_EQ(without_sizes(list_entries(*scan_and_publish(HANDLER)))[0]["notes"], "changed since");

  // The body of the export reply is the path of the backup, which is read here and posted back.
  Reply r = call(post("/import", read(exported.body)));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.content_type.rfind("application/json", 0), 0u);
  json list = json::parse(r.body);
  ASSERT_TRUE(list.is_array());  // the bare list, as /refresh answers it
  EXPECT_EQ(without_sizes(list), before);
  // The list in the reply must also be the one now published.
  EXPECT_EQ(without_sizes(list_entries(*HANDLER.games())), before);
  // The config is replaced, not merged: the preferences and collections come back along with the
  // games.
  EXPECT_EQ(config(), LIBRARY);
  EXPECT_EQ(config_file(), LIBRARY);
  EXPECT_EQ(published_prefs()["sort"], "playtime");
}

TEST_F(Backup, ImportMigratesOldKeys) {
  make_game("Alpha Quest");
  // The old key is a whole Windows path. Import reduces it to "alpha quest", the key of the game
  // on disk, and so the notes reach it.
  json backup = {{"D:\\Games\\alpha quest", {{"notes", "from an old version"}}}};
  Reply r = call(post("/import", backup.dump()));
  ASSERT_EQ(r.status, 200) << r.body;
  json list = json::parse(r.body);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["notes"], "from an old version");
  // The new key is saved and the old one is gone, so the next start has nothing left to convert.
  EXPECT_EQ(config_file(), json({{"alpha quest", {{"notes", "from an old version"}}}}));
}

TEST_F(Backup, ImportNeverTakesASessionToken) {
  set_config({{"_social", {{"username", "me"}, {"token", "current-session"}}}});
  // The address and the user name are taken from this section, its token is not.
  json backup = {{"_social", {{"url", "https://other.example"}, {"username", "someone"}, {"token", "stolen"}}}};
  ASSERT_EQ(call(post("/import", backup.dump())).status, 200);
  json social = config()["_social"];
  EXPECT_EQ(social["username"], "someone");
  EXPECT_EQ(social["url"], "https://other.example");
  // The current sign-in stays as it was.
  EXPECT_EQ(social["token"], "current-session");
  EXPECT_EQ(read(CONFIG_PATH).find("stolen"), std::string::npos);

  // With no session of its own, the program must stay without a token rather than fall back to the
  // one in the backup.
  set_config(json::object());
  ASSERT_EQ(call(post("/import", backup.dump())).status, 200);
  EXPECT_FALSE(config()["_social"].contains("token"));
  EXPECT_EQ(read(CONFIG_PATH).find("stolen"), std::string::npos);
}

TEST_F(Backup, ImportedLockFieldsDecideTheLock) {
  json backup = LIBRARY;
  backup["_prefs"]["pinHash"] = _pin_hash("1111");
  // 86400 below the current boot id is far outside the tolerance of 90, so the imported PIN locks
  // the page.
  backup["_prefs"]["unlockBoot"] = boot_id() - 86400;  // unlocked in an earlier boot
  ASSERT_EQ(call(post("/import", backup.dump())).status, 200);
  EXPECT_TRUE(page_locked());
  EXPECT_EQ(call(post("/unlock", "1111")).status, 200);
  EXPECT_FALSE(page_locked());

  // A backup without a PIN removes the current one.
  ASSERT_EQ(call(post("/import", LIBRARY.dump())).status, 200);
  // LIBRARY has no pinHash, and since the _prefs section is replaced, the PIN from the first
  // import is gone.
  EXPECT_FALSE(page_locked());
  EXPECT_EQ(published_prefs()["hasPin"], false);
  EXPECT_FALSE(config_file()["_prefs"].contains("pinHash"));
}

TEST_F(Backup, ImportIsRefusedWhileLocked) {
  json locked = LIBRARY;
  locked["_prefs"]["pinHash"] = _pin_hash("1234");
  locked["_prefs"]["unlockBoot"] = 0;
  set_config(locked);
  GameRecord g;
  g.name = "Kept";
  g.key = "kept";
  // This list is made by hand with no folder behind it, so a rescan would not produce it again.
  publish({g});
  auto list = HANDLER.games();

  Reply r = call(post("/import", json({{"other", {{"notes", "x"}}}}).dump()));
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body, "no");
  EXPECT_EQ(config(), locked);
  EXPECT_EQ(config_file(), locked);
  // Compares the published list with the one held before the request; a rescan would have put
  // another in its place.
  EXPECT_EQ(HANDLER.games(), list);  // no rescan
}

TEST_F(Backup, ImportRefusesBodiesThatAreNotObjects) {
  set_config(LIBRARY);
  // Includes valid JSON that is no object, such as an array with an object inside, null and a
  // number. All get the same 400, and none may empty the config.
  for (const char* body : {"", "{", "[]", "[{\"a\":1}]", "\"text\"", "42", "null", "true"}) {
    Reply r = call(post("/import", body));
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.body, "invalid backup");
  }
  EXPECT_EQ(config(), LIBRARY);
  EXPECT_EQ(config_file(), LIBRARY);
}

}  // namespace
}  // namespace vyr::test
