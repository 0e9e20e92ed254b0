#include "library/config_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "library/backup.h"
#include "library/fsutil.h"
#include "library/game_config.h"
#include "library/json_pieces.h"
#include "library/paths.h"
#include "library/store.h"
#include "organise/groups.h"
#include "play/sessions.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

using ConfigSaves = Sandbox;

// A config like a user's: special sections around game entries, text that
// needs escaping, numbers of every kind, nested sessions.
json starting_config() {
  return json::parse(R"({
    "_prefs": {"theme": "dark", "hidden": ["zeta"]},
    "alpha": {"notes": "line one\nline \"two\"", "fav": true, "collections": [1, 2]},
    "beta": {"playtime": 12.5, "played": 1700000000, "sessions": [{"t": 1700000000, "d": 30}]},
    "gamma": {"tags": ["rpg", "caf\u00e9"], "collections": [2],
              "opensessions": [{"t": 1700000100.25, "d": 600, "c": 590}]},
    "_collections": [{"id": 1, "name": "One"}, {"id": 2, "name": "Two"}],
    "delta": {"name": "Delta", "completed": true}
  })");
}

std::string file_text() { return read_file(CONFIG_PATH).value_or("<no file>"); }

// Each kind of change a route makes, done the way the program does it. After
// each one a save writes exactly the text the whole writer makes: an entry
// whose kept text were stale would show up as a difference.
TEST_F(ConfigSaves, EverySaveWritesTheWholeWritersText) {
  struct Edit {
    const char* what;
    std::function<void()> change;
  };
  const std::vector<Edit> edits = {
      {"member set in an existing entry", [] { game_section("alpha")["notes"] = "rewritten"; }},
      {"new entry at the end", [] { game_section("epsilon")["fav"] = true; }},
      {"member removed, entry left empty and dropped",
       [] {
         set_or_remove(game_section("delta"), "name", json(), false);
         set_or_remove(game_section("delta"), "completed", json(), false);
         drop_if_empty("delta");
       }},
      {"dropped entry made again with other members", [] { game_section("delta")["status"] = "playing"; }},
      {"many entries at once, some new",
       [] {
         auto sections = game_sections({"beta", "zeta", "_prefs", "eta"});
         (*sections[0])["fav"] = true;
         (*sections[1])["notes"] = "new";
         EXPECT_EQ(sections[2], nullptr);
         (void)sections[3];  // left empty
       }},
      {"empty entries dropped together", [] { drop_empty({"eta", "beta", "nothing"}); }},
      {"special section edited in place", [] { CONFIG["_prefs"]["theme"] = "light"; }},
      {"collection deleted from every entry", [] { delete_collection(2); }},
      {"open sessions of a crash recovered",
       [] {
         // It takes CONFIG_LOCK itself.
         CONFIG_LOCK.unlock();
         recover_open_sessions(1);
         CONFIG_LOCK.lock();
       }},
      {"an entry dropped and another added in one save, an entry after them edited",
       [] {
         CONFIG.erase("gamma");
         mark_config_changed("gamma");
         game_section("theta")["fav"] = true;
         game_section("delta")["status"] = "done";
       }},
      {"entry with a long key made", [] { game_section(std::string(80, 'k'))["notes"] = "long"; }},
      {"entry with a long key edited", [] { game_section(std::string(80, 'k'))["notes"] = "longer"; }},
      {"unicode and control characters",
       [] { game_section("alpha")["notes"] = "tab\there \x01 \xc3\xa9 \xff broken"; }},
      {"whole config replaced by an import", [] {
         json backup = starting_config();
         backup["omega"] = {{"notes", "imported"}};
         backup.erase("alpha");
         CONFIG_LOCK.unlock();
         import_backup(std::move(backup));
         CONFIG_LOCK.lock();
       }},
  };

  set_config(starting_config());
  std::lock_guard lk(CONFIG_LOCK);
  ASSERT_TRUE(save_config());
  ASSERT_EQ(file_text(), dump_pretty(CONFIG));
  for (const auto& e : edits) {
    const std::string before = file_text();
    e.change();
    ASSERT_TRUE(save_config()) << e.what;
    const std::string after = file_text();
    EXPECT_EQ(after, dump_pretty(CONFIG)) << e.what;
    EXPECT_NE(after, before) << e.what << ": the change should reach the file";
  }
  EXPECT_EQ(json::parse(file_text())["_prefs"]["theme"], "dark");  // the import brought the old prefs back
  EXPECT_EQ(json::parse(file_text())["omega"]["notes"], "imported");
}

// A config that is not an object, or an empty one, is written whole, as the
// whole writer writes it.
TEST_F(ConfigSaves, OddConfigsAreWrittenWhole) {
  for (const json& j : {json::object(), json::array({1, 2}), json("text")}) {
    set_config(j);
    std::lock_guard lk(CONFIG_LOCK);
    ASSERT_TRUE(save_config());
    EXPECT_EQ(file_text(), dump_pretty(j)) << j.dump();
  }
}

// A save that cannot write the file keeps the change in memory; the next save
// writes it even though nothing changed in between.
TEST_F(ConfigSaves, AFailedWriteIsMadeUpByTheNextSave) {
  set_config(starting_config());
  std::lock_guard lk(CONFIG_LOCK);
  ASSERT_TRUE(save_config());
  game_section("alpha")["notes"] = "kept across a failure";
  // A folder where the temporary file goes makes the write fail.
  fs::path tmp = CONFIG_PATH;
  tmp += ".tmp";
  fs::create_directories(tmp / "block");
  EXPECT_FALSE(save_config());
  EXPECT_EQ(json::parse(file_text())["alpha"]["notes"], "line one\nline \"two\"");
  fs::remove_all(tmp);
  ASSERT_TRUE(save_config());
  EXPECT_EQ(file_text(), dump_pretty(CONFIG));
  EXPECT_EQ(json::parse(file_text())["alpha"]["notes"], "kept across a failure");
}

// The check the tests run with: an entry changed without being noted makes
// the save stop the program, naming the entry.
TEST_F(ConfigSaves, AnUnnotedChangeStopsTheCheckingSave) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  set_config(starting_config());
  {
    std::lock_guard lk(CONFIG_LOCK);
    ASSERT_TRUE(save_config());
  }
  EXPECT_DEATH(
      {
        std::lock_guard lk(CONFIG_LOCK);
        CONFIG["gamma"]["notes"] = "changed behind the save's back";
        save_config();
      },
      "\"gamma\" is stale");
}

}  // namespace
}  // namespace vyr::test
