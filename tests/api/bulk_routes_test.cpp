/*
 * Runs the bulk edit routes over a small published library and compares the reply, the config file
 * and the served list after each request. The shared state is the global CONFIG and the published
 * records. The fixture therefore replaces and saves the config under its lock first, then
 * publishes records built from it. Separate tests cover a game whose key is also a config section
 * and one request that names 5000 games.
 */
#include "api/bulk_routes.h"

#include <gtest/gtest.h>

#include "library/paths.h"
#include "library/store.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

// A bulk request over a library of four games, from a given config: the
// reply and the game entries afterwards (absent ones as null).
struct BulkCase {
  std::string config;  // the whole config before, as JSON
  std::string route;
  std::string body;
  int status;
  std::string reply;
  std::string after;  // the four games' entries after, as a JSON object
};

// The order matters: a key's place here is the index of its published record, so "_prefs" is game
// 3, and the list check pairs KEYS[k] with list entry k.
const char* const KEYS[] = {"alpha", "beta", "gamma", "_prefs"};

std::vector<BulkCase> cases() {
  return {
      // Favourite: only games whose mark changes are counted; unmarking drops empty entries.
      {R"({"alpha":{"fav":true}})", "/bulk_fav?v=1", R"(["alpha","beta","gone","beta"])", 200,
       R"({"changed":1,"missing":["gone"]})", R"({"alpha":{"fav":true},"beta":{"fav":true}})"},
      {R"({"alpha":{"fav":true},"beta":{"fav":true,"notes":"n"}})", "/bulk_fav?v=0", R"(["alpha","beta","gamma"])", 200,
       R"({"changed":2,"missing":[]})", R"({"beta":{"notes":"n"}})"},
      // Status: the four values or none.
      {R"({"beta":{"status":"ongoing"}})", "/bulk_status?v=completed", R"(["alpha","beta"])", 200,
       R"({"changed":2,"missing":[]})",
       R"({"alpha":{"status":"completed"},"beta":{"status":"completed"}})"},
      {R"({"beta":{"status":"ongoing"}})", "/bulk_status", R"(["alpha","beta"])", 200,
       R"({"changed":1,"missing":[]})", R"({})"},
      {R"({"beta":{"status":"ongoing"}})", "/bulk_status?v=paused", R"(["beta"])", 400, "bad status",
       R"({"beta":{"status":"ongoing"}})"},
      // Tag: added where missing (ignoring case), cut to 24 characters, never past 20 tags.
      {R"({"alpha":{"tags":["VN"]},"gamma":{"tags":["t0","t1","t2","t3","t4","t5","t6","t7","t8","t9","t10","t11","t12","t13","t14","t15","t16","t17","t18","t19"]}})",
       "/bulk_tag?v= vn ", R"(["alpha","beta","gamma"])", 200, R"({"changed":1,"missing":[]})",
       R"({"alpha":{"tags":["VN"]},"beta":{"tags":["vn"]},"gamma":{"tags":["t0","t1","t2","t3","t4","t5","t6","t7","t8","t9","t10","t11","t12","t13","t14","t15","t16","t17","t18","t19"]}})"},
      {"{}", "/bulk_tag?v=abcdefghijklmnopqrstuvwxyz", R"(["alpha"])", 200, R"({"changed":1,"missing":[]})",
       R"({"alpha":{"tags":["abcdefghijklmnopqrstuvwx"]}})"},
      {"{}", "/bulk_tag?v= , ", R"(["alpha"])", 400, "bad tag", "{}"},
      // Collection: added where missing, never removed.
      {R"({"_collections":[{"id":4,"name":"Best"}],"alpha":{"collections":[4]},"beta":{"collections":[1]}})",
       "/bulk_coll?id=4", R"(["alpha","beta","gamma"])", 200, R"({"changed":2,"missing":[]})",
       R"({"alpha":{"collections":[4]},"beta":{"collections":[1,4]},"gamma":{"collections":[4]}})"},
      {R"({"_collections":[{"id":4,"name":"Best"}]})", "/bulk_coll?id=5", R"(["alpha"])", 400, "no such collection",
       "{}"},
      // The body must be a list of keys.
      {"{}", "/bulk_fav?v=1", "alpha", 400, "bad keys", "{}"},
      {"{}", "/bulk_fav?v=1", R"({"keys":["alpha"]})", 400, "bad keys", "{}"},
      {"{}", "/bulk_fav?v=1", "[]", 200, R"({"changed":0,"missing":[]})", "{}"},
  };
}

class BulkRoutes : public Sandbox {
 protected:
  // Gives memory, file and records the same starting point, so that a case never sees what the
  // case before it left behind.
  void reset_to(const std::string& config) {
    {
      std::lock_guard lk(CONFIG_LOCK);
      CONFIG = json::parse(config);
      mark_config_changed();
      // A refused request is checked against the file too, so the starting config has to be on
      // disk before the request runs.
      save_config();
    }
    std::vector<GameRecord> games;
    for (const char* key : KEYS) {
      GameRecord g;
      g.name = g.autoname = g.key = key;
      // A game without an entry reads as an empty object, and the lookups below then give their
      // defaults: no mark, empty status, no tags, no collections.
      const json c = CONFIG.value(key, json::object());
      g.fav = c.value("fav", false);
      g.status = c.value("status", "");
      g.tags = c.value("tags", std::vector<std::string>());
      g.collections = c.value("collections", std::vector<std::int64_t>());
      games.push_back(g);
    }
    publish(games);
  }
};

TEST_F(BulkRoutes, OneRequestChangesTheNamedGamesAndCountsWhatChanged) {
  for (const BulkCase& c : cases()) {
    SCOPED_TRACE(c.route + " " + c.body + " from " + c.config);
    reset_to(c.config);
    Reply r = call(post(c.route, c.body));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
    json disk = config_file();
    json games = json::object();
    // Keys without an entry are left out rather than set to null, so an `after` of {} means that
    // none of these three games has an entry, not even an empty one.
    for (const char* key : {"alpha", "beta", "gamma"})
      if (disk.contains(key)) games[key] = disk[key];
    EXPECT_EQ(games, json::parse(c.after));
    // The records carry the same values.
    auto list = json::parse(call(get("/list")).body)["games"];
    // The expected values come from the file just read, with the default for each absent member. A
    // tag list removed from the file must therefore show as [] in the list.
    for (size_t k = 0; k < 3; ++k) {
      const json entry = disk.value(KEYS[k], json::object());
      EXPECT_EQ(list[k]["fav"], entry.value("fav", false)) << KEYS[k];
      EXPECT_EQ(list[k]["status"], entry.value("status", "")) << KEYS[k];
      EXPECT_EQ(list[k]["tags"], entry.value("tags", json::array())) << KEYS[k];
      EXPECT_EQ(list[k]["collections"], entry.value("collections", json::array())) << KEYS[k];
    }
  }
}

// Both games count as changed because both records change, yet the "_prefs" section must keep its
// own content and gain no "fav" member.
TEST_F(BulkRoutes, AGameNamedLikeASpecialSectionChangesOnlyInMemory) {
  reset_to(R"({"_prefs":{"view":"list"}})");
  EXPECT_EQ(call(post("/bulk_fav?v=1", R"(["_prefs","alpha"])")).body, R"({"changed":2,"missing":[]})");
  EXPECT_EQ(config_file()["_prefs"], json::parse(R"({"view":"list"})"));
  EXPECT_TRUE(HANDLER.game_at(3)->fav);
}

TEST_F(BulkRoutes, ThousandsOfGamesInOneRequest) {
  std::vector<GameRecord> games;
  json keys = json::array();
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG = json::object();
    mark_config_changed();
    for (int k = 0; k < 5000; ++k) {
      GameRecord g;
      g.key = g.name = g.autoname = "game " + std::to_string(k);
      // Only odd games start with an entry. Marking all 5000 gives each an entry, and unmarking
      // leaves the 2500 that still hold notes.
      if (k % 2) CONFIG[g.key] = {{"notes", "n"}};
      mark_config_changed();
      games.push_back(g);
      keys.push_back(g.key);
    }
  }
  publish(games);
  // save_config is not called in this test's setup, so the file read next shows that the request
  // itself writes the whole config.
  json reply = json::parse(call(post("/bulk_fav?v=1", keys.dump())).body);
  EXPECT_EQ(reply["changed"], 5000);
  json disk = config_file();
  EXPECT_EQ(disk.size(), 5000u);
  EXPECT_EQ(disk["game 1"], json::parse(R"({"notes":"n","fav":true})"));
  EXPECT_EQ(disk["game 4998"], json::parse(R"({"fav":true})"));
  json back = json::parse(call(post("/bulk_fav?v=0", keys.dump())).body);
  EXPECT_EQ(back["changed"], 5000);
  disk = config_file();
  // The even games held nothing but the mark, so their entries go with it: 5000 - 2500 = 2500.
  EXPECT_EQ(disk.size(), 2500u);
  EXPECT_EQ(disk["game 1"], json::parse(R"({"notes":"n"})"));
}

}  // namespace
}  // namespace vyr::test
