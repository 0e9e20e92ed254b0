/*
 * Checks the config and cache stores against real files in a sandbox folder: the text a save
 * writes, what a load accepts, merges or sets aside, and how a cache merge trims. The store tests
 * change CONFIG or CACHE under its lock, save, then compare the file's bytes or its parsed JSON.
 * Inner blocks release the lock before the next load or wait. The last tests cover the file
 * writing below the stores, through atomic_write and AtomicWriter, including a killed process and
 * blocked paths.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "library/atomic_writer.h"
#include "library/fsutil.h"
#include "library/paths.h"
#include "library/store.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

using Store = Sandbox;

TEST_F(Store, ConfigFileIsPrettyWithOneSpaceAsciiEscapesAndKeepsOrder) {
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG = json::object();
    mark_config_changed();
    CONFIG["zeta"] = {{"name", "Café ☕"}, {"playtime", 12.5}};
    mark_config_changed();
    CONFIG["_prefs"] = {{"b", 1}, {"a", 2}};
    mark_config_changed();
    CONFIG["alpha"] = {{"fav", true}};
    mark_config_changed();
    save_config();
  }
  std::string text = read(CONFIG_PATH);
  // One space per nesting level, no newline at the end, and é (U+00E9) written as the escape 00e9.
  // The sections stay in insertion order; sorted keys would put _prefs first.
  EXPECT_EQ(text,
            "{\n \"zeta\": {\n  \"name\": \"Caf\\u00e9 \\u2615\",\n  \"playtime\": 12.5\n },\n"
            " \"_prefs\": {\n  \"b\": 1,\n  \"a\": 2\n },\n \"alpha\": {\n  \"fav\": true\n }\n}");
  {
    // Emptied in memory without a save, so whatever the load brings back can only come from the
    // file.
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG = json::object();
    mark_config_changed();
  }
  load_config();
  std::lock_guard lk(CONFIG_LOCK);
  std::vector<std::string> keys;
  for (auto& [k, v] : CONFIG.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "_prefs", "alpha"}));
  EXPECT_EQ(CONFIG["zeta"]["name"], "Café ☕");
  EXPECT_FALSE(fs::exists(CONFIG_PATH.string() + ".tmp"));
}

TEST_F(Store, CacheFileIsOneLineAndLoadAddsMissingMaps) {
  write(".vyrcache.json", R"({"thumbs": {"k|0|1": "data:x"}})");
  load_cache();
  {
    std::lock_guard lk(CACHE_LOCK);
    // The file had no glow member. Had the load not added one, this lookup would insert null and
    // the check would fail.
    EXPECT_TRUE(CACHE["glow"].is_object());
    EXPECT_EQ(CACHE["thumbs"]["k|0|1"], "data:x");
    CACHE["glow"]["k|0|1"] = "1,2,3 é";
    save_cache();
  }
  std::string text = read(CACHE_PATH);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find("\\u00e9"), std::string::npos);
}

TEST_F(Store, MissingOrBrokenFilesLoadEmptyAndABrokenConfigIsKeptAside) {
  load_config();
  {
    std::lock_guard lk(CONFIG_LOCK);
    EXPECT_TRUE(CONFIG.is_object());
    EXPECT_TRUE(CONFIG.empty());
  }
  const std::string broken = "{\"moonlit\": {\"playtime\": 9999";  // cut off mid-write by another tool
  write(".vyrlibrary.json", broken);
  load_config();
  {
    std::lock_guard lk(CONFIG_LOCK);
    EXPECT_TRUE(CONFIG.empty());
    // This save replaces the unreadable file, so from here on its text survives only in the copy
    // set aside.
    CONFIG["new"] = {{"fav", true}};
    mark_config_changed();
    save_config();
  }
  EXPECT_EQ(read(base / ".vyrlibrary.unreadable.json"), broken);
  // Loading the same broken bytes again does not pile up copies.
  write(".vyrlibrary.json", broken);
  load_config();
  // Counts by prefix, so a second copy under a longer name would be found too.
  int copies = 0;
  for (auto& e : fs::directory_iterator(base))
    if (e.path().filename().string().rfind(".vyrlibrary.unreadable", 0) == 0) ++copies;
  EXPECT_EQ(copies, 1);
  // A config that is JSON but not an object loads empty as well.
  write(".vyrlibrary.json", "[1,2]");
  load_config();
  std::lock_guard lk(CONFIG_LOCK);
  EXPECT_TRUE(CONFIG.is_object() && CONFIG.empty());
}

TEST_F(Store, MigrationMergesTwoOldPathKeysOfOneFolder) {
  // Both path keys end in the folder name moonlit_tales, one with backslashes and one with
  // slashes, so they meet in one entry.
  write(".vyrlibrary.json", R"({
    "_prefs": {"grid": true},
    "d:\\games\\moonlit_tales": {"playtime": 100, "played": 50, "notes": "", "tags": ["a"], "fav": false},
    "e:/old/moonlit_tales": {"playtime": 70, "played": 900, "notes": "from e", "fav": true, "link": "https://x"},
    "other": 5
  })");
  load_config();
  // Nothing here calls a save: the merged form is in the file because the load wrote it back.
  json onfile = config_file();
  std::lock_guard lk(CONFIG_LOCK);
  EXPECT_EQ(CONFIG, onfile);
  const json& e = CONFIG["moonlit_tales"];
  // Playtimes are not added up: 100 and 70 give 100, not 170. For played, 50 and 900 give 900.
  EXPECT_EQ(e["playtime"], 100);
  EXPECT_EQ(e["played"], 900);
  EXPECT_EQ(e["notes"], "from e");   // the first was empty
  EXPECT_EQ(e["tags"], json::array({"a"}));
  EXPECT_EQ(e["fav"], true);         // the first was false
  EXPECT_EQ(e["link"], "https://x");
  EXPECT_EQ(CONFIG["other"], 5);
  std::vector<std::string> keys;
  for (auto& [k, v] : CONFIG.items()) keys.push_back(k);
  // The merged entry stands where the first of the two old keys stood.
  EXPECT_EQ(keys, (std::vector<std::string>{"_prefs", "moonlit_tales", "other"}));
}

TEST_F(Store, MigrationLeavesACurrentConfigUntouched) {
  // The uneven spacing is deliberate: any rewrite would change it and show up in the byte
  // comparison.
  const std::string text = "{\"moonlit_tales\": {\"playtime\": 1},   \"StarHaven\": {}}";
  write(".vyrlibrary.json", text);
  load_config();
  EXPECT_EQ(read(CONFIG_PATH), text);  // not rewritten
}

TEST_F(Store, CacheMergeKeepsTheLast300OfMoreThan400) {
  json body = {{"thumbs", json::object()}, {"glow", json::object()}};
  for (int i = 0; i < 450; ++i) {
    body["thumbs"]["k" + std::to_string(i) + "|0|1"] = "data:" + std::to_string(i);
    body["glow"]["k" + std::to_string(i) + "|0|1"] = "1,2,3";
  }
  Reply r = call(post("/setcache", body.dump()));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "ok");
  json onfile = json::parse(read(CACHE_PATH));
  // Of k0 to k449 the first 150 go, which leaves k150 to k449 in their order, in each map
  // separately.
  for (const char* m : {"thumbs", "glow"}) {
    ASSERT_EQ(onfile[m].size(), 300u) << m;
    EXPECT_EQ(onfile[m].begin().key(), "k150|0|1");
    EXPECT_EQ((--onfile[m].end()).key(), "k449|0|1");
  }
  // An existing key takes the new value and keeps its place.
  call(post("/setcache", R"({"thumbs": {"k150|0|1": "new"}, "glow": 7})"));
  std::lock_guard lk(CACHE_LOCK);
  EXPECT_EQ(CACHE["thumbs"].begin().key(), "k150|0|1");
  EXPECT_EQ(CACHE["thumbs"]["k150|0|1"], "new");
  // A glow that is not an object leaves the stored map alone, while the thumbs in the same body
  // are still merged.
  EXPECT_EQ(CACHE["glow"].size(), 300u);
}

TEST_F(Store, CacheMergeRefusesABodyThatIsNotAnObject) {
  for (std::string body : {"", "nope", "[1]", "\"s\""}) {
    Reply r = call(post("/setcache", body));
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.body, "bad");
  }
  EXPECT_FALSE(fs::exists(CACHE_PATH));
}

TEST_F(Store, GameKeyAndTitleKey) {
  // The version stays in a game key, and a trailing slash does not leave the key empty.
  EXPECT_EQ(game_key("/games/Moonlit_Tales-0.4.1-pc"), "moonlit_tales-0.4.1-pc");
  EXPECT_EQ(game_key("/games/Ünïcode Gäme/"), "ünïcode gäme");
  struct Case { const char* folder; const char* key; };
  // Case, separators and a trailing version do not count, so three spellings share one key. The
  // last two names come back unchanged.
  for (auto c : {Case{"Moonlit_Tales-0.4.1-pc", "moonlittales"}, Case{"moonlit tales 0.5", "moonlittales"},
                 Case{"MOONLIT_TALES-0.6", "moonlittales"}, Case{"v1.2", "v1.2"}, Case{"東方-1.0", "東方-1.0"}}) {
    EXPECT_EQ(stable_key(c.folder), c.key) << c.folder;
  }
}

// A writer killed at any moment leaves either the old or the new file.
TEST_F(Store, AtomicSaveNeverLeavesAHalfWrittenFile) {
  const fs::path target = base / "file.json";
  // A complete file must exist before the first fork, since a child may be killed before it
  // finishes any write. The padding makes each write long enough to be interrupted.
  ASSERT_TRUE(atomic_write(target, json({{"gen", -1}, {"pad", std::string(200000, 'p')}}).dump()));
  for (int round = 0; round < 8; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child must never leave this loop, or it would go on running the tests as a second
      // process.
      for (int gen = 0;; ++gen) atomic_write(target, json({{"gen", gen}, {"pad", std::string(200000, 'p')}}).dump());
    }
    // The delay grows from 20 to 69 ms over the rounds, so the kill lands at different points of a
    // write.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + round * 7));
    kill(pid, SIGKILL);
    // Reaps the child, so nothing is still writing when the file is read.
    waitpid(pid, nullptr, 0);
    // With exceptions off, a half-written file gives a discarded value that the next check reports
    // with its round.
    json j = json::parse(read(target), nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << "round " << round;
    EXPECT_TRUE(j.contains("gen"));
  }
}

// A config many pieces long, with texts the writer hands to the library, is
// saved byte for byte as its whole text, by both kinds of save; a value only
// the library writes still gives the library's form.
TEST_F(Store, SavedFileIsTheWholeTextOfALargeConfig) {
  json big = json::object();
  big["_prefs"] = {{"zoom", 1.25}};
  for (int g = 0; g < 3000; ++g)
    big["game " + std::to_string(g)] = {{"notes", g % 7 ? "plain notes " + std::to_string(g) : "caf\xc3\xa9 \xff"},
                                        {"sessions", json::array({{{"t", 1700000000 + g}, {"d", g}}})}};
  json odd = big;
  odd["game 5"]["blob"] = json::binary({1, 2, 3});
  struct Case {
    const char* name;
    const json* config;
    bool later;
  };
  for (const Case& c : {Case{"plain save", &big, false}, Case{"save later", &big, true},
                        Case{"unusual value", &odd, false}}) {
    SCOPED_TRACE(c.name);
    set_config(*c.config);
    std::uint64_t ticket = 0;
    {
      std::lock_guard lk(CONFIG_LOCK);
      CONFIG["game 1"]["notes"] = c.name;
      mark_config_changed();
      if (c.later) {
        // The ticket is taken under the same lock as the change, and the wait comes after the lock
        // is released.
        ticket = save_config_later();
      } else {
        ASSERT_TRUE(save_config());
      }
    }
    if (c.later) {
      ASSERT_TRUE(wait_config_saved(ticket));
    }
    json expected = *c.config;
    expected["game 1"]["notes"] = c.name;
    const std::string text = read(CONFIG_PATH);
    ASSERT_GT(text.size(), 64u * 1024);
    // The byte 0xFF is not valid UTF-8, so a strict dump would throw; replace writes a substitute.
    // Comparing inside EXPECT_TRUE keeps a failure from printing both huge texts.
    EXPECT_TRUE(text == expected.dump(1, ' ', true, json::error_handler_t::replace));
    EXPECT_FALSE(fs::exists(CONFIG_PATH.string() + ".tmp"));
  }
}

// A streamed write that fails or is dropped leaves the earlier file as it
// was and no temporary file behind.
TEST_F(Store, AStreamedWriteThatFailsLeavesTheOldFile) {
  const fs::path target = base / "file.json";
  ASSERT_TRUE(atomic_write(target, "old"));
  {
    // The writer goes out of scope without a commit, which must drop its text.
    AtomicWriter w(target);
    ASSERT_TRUE(w.write("new, never committed"));
  }
  EXPECT_EQ(read(target), "old");
  EXPECT_FALSE(fs::exists(target.string() + ".tmp"));

  // The temporary file cannot be made: a folder holds its name.
  fs::create_directories(target.string() + ".tmp");
  {
    AtomicWriter w(target);
    EXPECT_FALSE(w.write("new"));
    EXPECT_FALSE(w.commit());
  }
  EXPECT_EQ(read(target), "old");
  // Frees the temporary name again for the last writer, which uses the same target.
  fs::remove_all(target.string() + ".tmp");

  // The rename fails: a folder stands where the file goes.
  const fs::path blocked = base / "blocked.json";
  fs::create_directories(blocked / "inside");
  {
    AtomicWriter w(blocked);
    // The temporary name is free, so writing works and only the commit reports the failure. A
    // caller has to check both results.
    EXPECT_TRUE(w.write("new"));
    EXPECT_FALSE(w.commit());
  }
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
  EXPECT_FALSE(fs::exists(blocked.string() + ".tmp"));

  AtomicWriter w(target);
  EXPECT_TRUE(w.write("new, "));
  EXPECT_TRUE(w.write("in two pieces"));
  EXPECT_TRUE(w.commit());
  EXPECT_EQ(read(target), "new, in two pieces");
  EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
}

}  // namespace
}  // namespace vyr::test
