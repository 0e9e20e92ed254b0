#include "library/config_journal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "library/fsutil.h"
#include "library/game_config.h"
#include "library/paths.h"
#include "library/store.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

// Edits of a config taken as large (every config here, by lowering the
// size from which edits go to the journal).
class Journal : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    set_config_journal_from(1);
    // The background fold stays out of the way unless a test asks for it.
    set_config_fold_delays(std::chrono::hours(1), std::chrono::hours(1));
  }
  void TearDown() override {
    fold_config_journal();
    set_config_journal_from(1u << 20);
    set_config_fold_delays(std::chrono::seconds(2), std::chrono::seconds(12));
    Sandbox::TearDown();
  }

  // The starting config, saved whole: the journal starts after it.
  void start(const json& j = starting()) {
    set_config(j);
    std::lock_guard lk(CONFIG_LOCK);
    ASSERT_TRUE(save_config());
  }

  // One edit as the edit routes make it: changed under the lock, saved after.
  bool edit(const std::function<void(json&)>& change) {
    std::uint64_t ticket;
    {
      std::lock_guard lk(CONFIG_LOCK);
      change(CONFIG);
      ticket = save_config_later();
    }
    return wait_config_saved(ticket);
  }

  std::string file_text() const { return read_file(CONFIG_PATH).value_or("<no file>"); }
  std::string memory_text() {
    std::lock_guard lk(CONFIG_LOCK);
    return dump_pretty(CONFIG);
  }
  fs::path journal() const { return BASE_DIR / ".vyrlibrary.journal"; }
  fs::path kept_aside() const { return BASE_DIR / ".vyrlibrary.journal.unreadable"; }

  // A crash that left the config file as it is and the journal as `bytes`:
  // both are copied (the file with its time, which ties the journal to it)
  // into a new base folder, where the program starts again. The running
  // journal stays open where it was, as Windows would not let it be replaced.
  void crash_with(const std::string& bytes) {
    fs::path after = base / ("after crash " + std::to_string(++crashes_));
    fs::create_directories(after);
    fs::path config = after / ".vyrlibrary.json";
    fs::copy_file(CONFIG_PATH, config);
    fs::last_write_time(config, fs::last_write_time(CONFIG_PATH));
    init_paths(after);
    ASSERT_TRUE(atomic_write(journal(), bytes));
    load_config();
  }
  int crashes_ = 0;

  static json starting() {
    return json::parse(R"({
      "_prefs": {"theme": "dark"},
      "alpha": {"notes": "first", "fav": true},
      "beta": {"playtime": 12.5, "sessions": [{"t": 1700000000, "d": 30}]},
      "gamma": {"tags": ["rpg"]},
      "_collections": [{"id": 1, "name": "One"}],
      "delta": {"name": "Delta"}
    })");
  }
};

// A change of one entry, noted the way the program notes it.
void set_notes(json& c, const std::string& key, const std::string& notes) {
  c[key]["notes"] = notes;
  mark_config_changed(key);
}

struct EditCase {
  const char* what;
  std::function<void(json&)> change;
};

const std::vector<EditCase>& edit_cases() {
  static const std::vector<EditCase> cases = {
      {"a member set", [](json& c) { set_notes(c, "beta", "second"); }},
      {"a new entry", [](json& c) { set_notes(c, "zeta new", "added last"); }},
      {"an entry removed",
       [](json& c) {
         c.erase("gamma");
         mark_config_changed("gamma");
       }},
      {"a special section edited", [](json& c) { c["_prefs"]["theme"] = "light"; }},
      {"a special section added", [](json& c) { c["_series"] = json::object({{"s", {"alpha", "beta"}}}); }},
      {"every entry changed",
       [](json& c) {
         for (const char* k : {"alpha", "beta", "gamma", "delta"}) set_notes(c, k, std::string("all ") + k);
       }},
      {"removals, a new entry and a change at once",
       [](json& c) {
         c.erase("alpha");
         c.erase("delta");
         mark_config_changed("alpha");
         mark_config_changed("delta");
         set_notes(c, "omega", "new");
         set_notes(c, "beta", "changed");
       }},
      {"text needing escapes and invalid UTF-8",
       [](json& c) {
         set_notes(c, "alpha", "quote \" backslash \\ newline \n tab \t caf\xc3\xa9 bad \xff\xfe end");
         set_notes(c, "jeu \xc3\xa9t\xc3\xa9 \"x\"", "new key with escapes");
       }},
      {"a change undone within the batch", [](json& c) { set_notes(c, "alpha", "first"); }},
  };
  return cases;
}

// Each kind of edit goes to the journal and leaves the file as it was; then
// either a crash (loading from the disk, nothing folded from memory) or a fold
// gives exactly the text a whole save of the memory writes.
TEST_F(Journal, EditsReplayAfterACrashAndFoldIntoTheFile) {
  for (const auto& c : edit_cases()) {
    for (bool crash : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (crash ? ", crash" : ", fold"));
      start();
      std::string before = file_text();
      ASSERT_TRUE(edit(c.change));
      // A second edit after it: batches apply in order.
      ASSERT_TRUE(edit([](json& j) { set_notes(j, "delta2", "later"); }));
      EXPECT_EQ(file_text(), before);
      EXPECT_TRUE(fs::exists(journal()));
      std::string expected = memory_text();
      if (crash)
        load_config();
      else
        fold_config_journal();
      EXPECT_EQ(memory_text(), expected);
      EXPECT_EQ(file_text(), expected);
      EXPECT_FALSE(fs::exists(journal()));
      EXPECT_FALSE(fs::exists(kept_aside()));
    }
  }
}

// Changes a set-or-remove replay cannot rebuild exactly make a whole save:
// no journal, and the file is the whole text.
TEST_F(Journal, StructuralChangesAreSavedWhole) {
  const std::vector<EditCase> cases = {
      {"an entry dropped and added again at the end",
       [](json& c) {
         json a = c["alpha"];
         c.erase("alpha");
         c["alpha"] = a;
         mark_config_changed("alpha");
       }},
      {"the config replaced as a whole",
       [](json& c) {
         c = json::parse(R"({"delta": {}, "alpha": {"notes": "x"}})");
         mark_config_changed();
       }},
      {"no object any more",
       [](json& c) {
         c = json::array({1, 2});
         mark_config_changed();
       }},
      {"a value only the JSON library writes",
       [](json& c) {
         c["beta"]["blob"] = json::binary({1, 2, 3});
         mark_config_changed("beta");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    ASSERT_TRUE(edit(c.change));
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_EQ(file_text(), memory_text());
  }
}

// A journal already going: a structural change folds it in.
TEST_F(Journal, AWholeSaveFoldsTheJournal) {
  start();
  ASSERT_TRUE(edit([](json& c) { set_notes(c, "alpha", "in the journal"); }));
  ASSERT_TRUE(fs::exists(journal()));
  ASSERT_TRUE(edit([](json& c) {
    c = json::parse(R"({"alpha": {"notes": "whole"}})");
    mark_config_changed();
  }));
  EXPECT_FALSE(fs::exists(journal()));
  EXPECT_EQ(file_text(), memory_text());
  // Edits after it go to a new journal again.
  ASSERT_TRUE(edit([](json& c) { set_notes(c, "alpha", "journal again"); }));
  EXPECT_TRUE(fs::exists(journal()));
  std::string expected = memory_text();
  load_config();
  EXPECT_EQ(file_text(), expected);
}

// Below the size, edits write the whole file as they always did.
TEST_F(Journal, SmallConfigsNeverJournal) {
  set_config_journal_from(1u << 20);
  start();
  for (const auto& c : edit_cases()) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(edit(c.change));
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_EQ(file_text(), memory_text());
  }
}

// A crash while a batch was written: the batch was never answered, so a
// torn end is ignored and what came before is kept; nothing is set aside.
TEST_F(Journal, ATornLastBatchIsIgnored) {
  struct Tear {
    const char* what;
    std::function<void(std::string&, size_t)> tear;  // gets the journal and where its last batch starts
  };
  const std::vector<Tear> tears = {
      {"cut in its bytes", [](std::string& j, size_t) { j.resize(j.size() - 5); }},
      {"cut in its first line", [](std::string& j, size_t last) { j.resize(last + 4); }},
      {"a byte changed at the end", [](std::string& j, size_t) { j[j.size() - 3] ^= 0x20; }},
  };
  for (const auto& t : tears) {
    SCOPED_TRACE(t.what);
    init_paths(base);
    start();
    ASSERT_TRUE(edit([](json& c) { set_notes(c, "alpha", "kept"); }));
    std::string kept = memory_text();
    size_t last = fs::file_size(journal());
    ASSERT_TRUE(edit([](json& c) { set_notes(c, "beta", "torn"); }));
    std::string bytes = read_file(journal()).value();
    t.tear(bytes, last);
    crash_with(bytes);
    EXPECT_EQ(memory_text(), kept);
    EXPECT_EQ(file_text(), kept);
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_FALSE(fs::exists(kept_aside()));
  }
}

// A journal that cannot be read up to its end, or that belongs to another
// config file, is never replayed past what can be trusted, and never lost:
// its bytes are kept aside.
TEST_F(Journal, UnusableJournalsAreKeptAside) {
  struct Spoil {
    const char* what;
    std::function<void(std::string& journal)> spoil;
    const char* alpha_notes;  // after loading ("" when the entry is gone)
  };
  const std::vector<Spoil> spoils = {
      {"a batch broken before the last", [](std::string& j) { j[j.find("first edit")] = 'F'; }, "first"},
      {"a header that is not a journal's", [](std::string& j) { j[0] = 'X'; }, "first"},
      {"the config file replaced since",
       [](std::string&) { ASSERT_TRUE(atomic_write(CONFIG_PATH, "{\n \"other\": {}\n}")); }, ""},
      {"the config file unreadable", [](std::string&) { ASSERT_TRUE(atomic_write(CONFIG_PATH, "{ not json")); }, ""},
  };
  for (const auto& s : spoils) {
    SCOPED_TRACE(s.what);
    init_paths(base);
    start();
    ASSERT_TRUE(edit([](json& c) { set_notes(c, "alpha", "first edit"); }));
    ASSERT_TRUE(edit([](json& c) { set_notes(c, "beta", "second edit"); }));
    std::string bytes = read_file(journal()).value();
    s.spoil(bytes);
    crash_with(bytes);
    EXPECT_EQ(read_file(kept_aside()).value_or("<none>"), bytes);
    EXPECT_FALSE(fs::exists(journal()));
    json now = config();
    EXPECT_EQ(now.value("alpha", json::object()).value("notes", ""), s.alpha_notes);
    EXPECT_EQ(now.value("beta", json::object()).value("notes", ""), "");
    EXPECT_EQ(file_text(), memory_text());
  }
}

// The reply waits for the batch: when it cannot be written the wait says so,
// the change stays in memory, and the next save that works stores it whole.
TEST_F(Journal, AFailedBatchIsReportedAndMadeUpByAWholeSave) {
  start();
  fs::create_directories(journal() / "in the way");
  EXPECT_FALSE(edit([](json& c) { set_notes(c, "alpha", "kept in memory"); }));
  EXPECT_EQ(config()["alpha"]["notes"], "kept in memory");
  fs::remove_all(journal());
  ASSERT_TRUE(edit([](json& c) { set_notes(c, "beta", "next"); }));
  EXPECT_FALSE(fs::exists(journal()));
  EXPECT_EQ(file_text(), memory_text());
  EXPECT_EQ(json::parse(file_text())["alpha"]["notes"], "kept in memory");
}

// Once edits stop, the journal is folded into the file in the background.
TEST_F(Journal, TheJournalIsFoldedSoonAfterTheEditsStop) {
  set_config_fold_delays(std::chrono::milliseconds(20), std::chrono::milliseconds(100));
  start();
  ASSERT_TRUE(edit([](json& c) { set_notes(c, "alpha", "folded later"); }));
  EXPECT_TRUE(eventually([&] { return !fs::exists(journal()); }));
  EXPECT_EQ(file_text(), memory_text());
}

// The copy made before game folders are renamed holds the journal's edits.
TEST_F(Journal, FoldingUnderTheLockPutsEveryEditInTheFile) {
  start();
  ASSERT_TRUE(edit([](json& c) { set_notes(c, "gamma", "in the copy"); }));
  std::lock_guard lk(CONFIG_LOCK);
  ASSERT_TRUE(fold_config_journal_locked());
  EXPECT_FALSE(fs::exists(journal()));
  EXPECT_EQ(json::parse(file_text())["gamma"]["notes"], "in the copy");
}

// The check the tests run with covers batches too: an entry changed without
// being noted stops the program, naming the entry.
TEST_F(Journal, AnUnnotedChangeStopsTheCheckingBatch) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  start();
  EXPECT_DEATH(edit([](json& c) {
                 c["gamma"]["notes"] = "behind the save's back";
                 set_notes(c, "alpha", "noted");
               }),
               "entry \"gamma\"");
}

}  // namespace
}  // namespace vyr::test
