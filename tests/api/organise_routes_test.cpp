/*
 * Drives the collection and series routes through whole scenarios against four published games. A
 * scenario is a list of posts sent in order, so an expected reply builds on the state left by the
 * steps before it. That state lives in CONFIG, in the config file and, for collections, also in
 * the game records, and the tests compare these after the posts. A test that fills CONFIG by hand
 * holds CONFIG_LOCK, calls mark_config_changed and lets go of the lock before it posts.
 */
#include "api/organise_routes.h"

#include <gtest/gtest.h>

#include <thread>

#include "library/paths.h"
#include "library/store.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

// One request of a scenario and what it must answer.
struct Step {
  std::string route;
  std::string body;
  int status;
  // Compared as exact text, so member order and spacing count; refusals are plain words, not JSON.
  std::string reply;
};

// Repeats whole strings, so a two-byte character is never split by the helper itself.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += s;
  return out;
}

// Publishes four games whose order fixes the index used in the routes: i=0 is alpha, 1 beta, 2
// gamma and 3 delta. Their config entries and series members use the lower-case key instead of the
// index.
class OrganiseRoutes : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    std::vector<GameRecord> games;
    for (const char* name : {"Alpha", "Beta", "Gamma", "Delta"}) {
      GameRecord g;
      g.name = g.autoname = name;
      g.key = to_key(name);
      g.folder = (base / name).string();
      games.push_back(g);
    }
    publish(games);
  }

  static std::string to_key(std::string s) {
    // tolower is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char first.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  // Posts the steps in order and carries on after a mismatch, so one wrong step can make later
  // ones fail too; the first failure is the one to read.
  void run(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      SCOPED_TRACE(s.route + " " + s.body);
      Reply r = call(post(s.route, s.body));
      EXPECT_EQ(r.status, s.status);
      EXPECT_EQ(r.body, s.reply);
    }
  }

  // Returns a copy made under CONFIG_LOCK, or null when the section is absent. The contains check
  // matters because indexing a missing name would add it to CONFIG.
  json section(const char* name) {
    std::lock_guard lk(CONFIG_LOCK);
    return CONFIG.contains(name) ? CONFIG[name] : json();
  }
};

// The next id is the largest one in use plus one, and names need not be unique. With 1, 2 and 3
// present, deleting 3 frees it for the next collection; deleting 1 does not, as 3 is still the
// largest and the next id is 4.
TEST_F(OrganiseRoutes, CollectionsTakeTheNextIdAndGiveBackTheLargestFreed) {
  run({
      {"/coll_create", "  Backlog  ", 200, R"([{"id":1,"name":"Backlog"}])"},
      {"/coll_create", "Best", 200, R"([{"id":1,"name":"Backlog"},{"id":2,"name":"Best"}])"},
      {"/coll_create", "Best", 200, R"([{"id":1,"name":"Backlog"},{"id":2,"name":"Best"},{"id":3,"name":"Best"}])"},
      {"/coll_delete?id=3", "", 200, R"([{"id":1,"name":"Backlog"},{"id":2,"name":"Best"}])"},
      {"/coll_create", "Again", 200, R"([{"id":1,"name":"Backlog"},{"id":2,"name":"Best"},{"id":3,"name":"Again"}])"},
      {"/coll_delete?id=1", "", 200, R"([{"id":2,"name":"Best"},{"id":3,"name":"Again"}])"},
      {"/coll_create", "Four", 200, R"([{"id":2,"name":"Best"},{"id":3,"name":"Again"},{"id":4,"name":"Four"}])"},
      {"/coll_rename?id=2", " Top ", 200, R"([{"id":2,"name":"Top"},{"id":3,"name":"Again"},{"id":4,"name":"Four"}])"},
      // Unknown or unreadable ids change nothing and still answer the list.
      {"/coll_rename?id=9", "X", 200, R"([{"id":2,"name":"Top"},{"id":3,"name":"Again"},{"id":4,"name":"Four"}])"},
      {"/coll_rename?id=two", "X", 200, R"([{"id":2,"name":"Top"},{"id":3,"name":"Again"},{"id":4,"name":"Four"}])"},
      {"/coll_delete", "", 200, R"([{"id":2,"name":"Top"},{"id":3,"name":"Again"},{"id":4,"name":"Four"}])"},
  });
  EXPECT_EQ(config_file()["_collections"], section("_collections"));
}

// Limits count characters, not bytes: 40 for a collection and 60 for a series. Forty-five two-byte
// characters are 90 bytes and come back as 40 characters in 80 bytes. A refused name uses up no
// id, so the first accepted collection still gets 1.
TEST_F(OrganiseRoutes, NamesAreTrimmedAndCutAtCharacters) {
  const std::string e = "\xc3\xa9";  // two bytes, one character
  // Fifty lies between the two limits: a collection name is cut to 40, a series name stays whole.
  const std::string fifty = repeat("n", 50);
  run({
      {"/coll_create", "   ", 400, "bad name"},
      {"/coll_create", "", 400, "bad name"},
      {"/coll_create", "\xff\xfe", 400, "bad name"},  // not UTF-8
      {"/coll_create", fifty, 200, json::array({{{"id", 1}, {"name", repeat("n", 40)}}}).dump()},
      {"/coll_create", repeat(e, 45), 200,
       json::array({{{"id", 1}, {"name", repeat("n", 40)}}, {{"id", 2}, {"name", repeat(e, 40)}}}).dump()},
      {"/coll_rename?id=1", " \t", 400, "bad name"},
      {"/series_create", json({{"name", fifty}, {"keys", {"alpha", "beta"}}}).dump(), 200,
       json::array({{{"id", 1}, {"name", fifty}, {"keys", {"alpha", "beta"}}}}).dump()},
      {"/series_rename?id=1", repeat(e, 61), 200,
       json::array({{{"id", 1}, {"name", repeat(e, 60)}, {"keys", {"alpha", "beta"}}}}).dump()},
      {"/series_rename?id=1", "  ", 400, "bad name"},
  });
}

// Collections are told apart by id, since both share a name here. A toggle appends an id that is
// absent and removes one that is present, so adding 2 and then 1 gives [2,1].
TEST_F(OrganiseRoutes, ToggleByIdAddsAndRemovesAndLeavesNoEmptyEntry) {
  run({
      {"/coll_create", "Same", 200, R"([{"id":1,"name":"Same"}])"},
      {"/coll_create", "Same", 200, R"([{"id":1,"name":"Same"},{"id":2,"name":"Same"}])"},
      {"/coll_toggle?i=1&id=2", "", 200, R"({"collections":[2]})"},
      {"/coll_toggle?i=1&id=1", "", 200, R"({"collections":[2,1]})"},
      {"/coll_toggle?i=1&id=2", "", 200, R"({"collections":[1]})"},
      {"/coll_toggle?i=1&id=1", "", 200, R"({"collections":[]})"},
      {"/coll_toggle?i=9&id=1", "", 400, "bad index"},
      {"/coll_toggle?i=0&id=7", "", 400, "no such collection"},
      {"/coll_toggle?i=0", "", 400, "no such collection"},
  });
  // Beta's last toggle emptied its list, which takes the whole entry out of the file. Alpha only
  // had refused toggles, and these must not create an entry.
  json disk = config_file();
  EXPECT_FALSE(disk.contains("beta"));
  EXPECT_FALSE(disk.contains("alpha"));
  // The other members of a game's entry stay.
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG["gamma"] = {{"fav", true}};
    mark_config_changed();
  }
  run({{"/coll_toggle?i=2&id=1", "", 200, R"({"collections":[1]})"},
       {"/coll_toggle?i=2&id=1", "", 200, R"({"collections":[]})"}});
  EXPECT_EQ(config_file()["gamma"], json::parse(R"({"fav":true})"));
}

// The delete has to go through the config entries and not just the published games, and it must
// update the records in memory as well. An id left behind anywhere would put that game into
// whichever collection gets the number next.
TEST_F(OrganiseRoutes, DeletingACollectionStripsItFromEveryGameAndRecord) {
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG["_collections"] = json::parse(R"([{"id":1,"name":"A"},{"id":2,"name":"B"}])");
    mark_config_changed();
    CONFIG["alpha"] = {{"collections", {1, 2}}};
    mark_config_changed();
    // An archived game and one whose folder is gone have entries but no record here.
    CONFIG["old quest"] = {{"archived", {{"zip", "x.vyrzip"}}}, {"collections", {2}}};
    mark_config_changed();
    // The id is listed twice on purpose: removing only the first match would leave [2] behind.
    CONFIG["gone"] = {{"collections", {2, 2}}, {"notes", "n"}};
    mark_config_changed();
  }
  // CONFIG was filled directly, without a toggle, so the record is given the same ids by hand.
  HANDLER.game_at(0)->collections = {1, 2};
  run({{"/coll_delete?id=2", "", 200, R"([{"id":1,"name":"A"}])"}});
  json disk = config_file();
  EXPECT_EQ(disk["alpha"], json::parse(R"({"collections":[1]})"));
  // The emptied list goes, but the entry stays because it still has another member.
  EXPECT_EQ(disk["old quest"], json::parse(R"({"archived":{"zip":"x.vyrzip"}})"));
  EXPECT_EQ(disk["gone"], json::parse(R"({"notes":"n"})"));
  EXPECT_EQ(HANDLER.game_at(0)->collections, std::vector<std::int64_t>({1}));
  // A new collection that gets id 2 again starts empty.
  run({{"/coll_create", "C", 200, R"([{"id":1,"name":"A"},{"id":2,"name":"C"}])"}});
  auto list = json::parse(call(get("/list")).body)["games"];
  EXPECT_EQ(list[0]["collections"], json::array({1}));
}

// A game belongs to at most one series, so creating or adding first takes it out of its old one.
// Creating needs two distinct usable keys, yet removal may shrink a series to one game. Adding
// trims the key while removing does not, so " beta" matches nothing. An unknown id is refused when
// adding but merely answers the list when removing.
TEST_F(OrganiseRoutes, SeriesKeepOneSeriesPerGame) {
  run({
      {"/series_create", "not json", 400, "bad"},
      {"/series_create", "[1,2]", 400, "bad"},
      {"/series_create", R"({"name":"Saga","keys":["alpha"]})", 400, "need name + 2 games"},
      {"/series_create", R"({"name":"  ","keys":["alpha","beta"]})", 400, "need name + 2 games"},
      // A key listed twice is one game.
      {"/series_create", R"({"name":"Saga","keys":["alpha","alpha"]})", 400, "need name + 2 games"},
      {"/series_create", R"({"name":"Saga","keys":["alpha",false,"",null,0,"beta","alpha"]})", 200,
       R"([{"id":1,"name":"Saga","keys":["alpha","beta"]}])"},
      {"/series_create", R"({"name":"Tales","keys":["gamma","delta"]})", 200,
       R"([{"id":1,"name":"Saga","keys":["alpha","beta"]},{"id":2,"name":"Tales","keys":["gamma","delta"]}])"},
      // Taking every member of Saga removes it; its games move.
      {"/series_create", R"({"name":"All","keys":["beta","alpha","gamma"]})", 200,
       R"([{"id":2,"name":"Tales","keys":["delta"]},{"id":3,"name":"All","keys":["beta","alpha","gamma"]}])"},
      // Adding moves a game from its old series; the last member leaving ends a series.
      {"/series_add?id=3", " delta ", 200, R"([{"id":3,"name":"All","keys":["beta","alpha","gamma","delta"]}])"},
      {"/series_add?id=3", "delta", 200, R"([{"id":3,"name":"All","keys":["beta","alpha","gamma","delta"]}])"},
      {"/series_add?id=3", "  ", 400, "bad key"},
      // A stale id changes nothing: the game stays in its season.
      {"/series_add?id=9", "alpha", 400, "no such series"},
      {"/series_add", "alpha", 400, "no such series"},
      {"/series_remove?id=3", "alpha", 200, R"([{"id":3,"name":"All","keys":["beta","gamma","delta"]}])"},
      {"/series_remove?id=3", " beta", 200, R"([{"id":3,"name":"All","keys":["beta","gamma","delta"]}])"},
      {"/series_remove?id=9", "beta", 200, R"([{"id":3,"name":"All","keys":["beta","gamma","delta"]}])"},
      {"/series_remove?id=3", "beta", 200, R"([{"id":3,"name":"All","keys":["gamma","delta"]}])"},
      {"/series_remove?id=3", "gamma", 200, R"([{"id":3,"name":"All","keys":["delta"]}])"},
      // Adding a game to the series it is the only member of changes nothing.
      {"/series_add?id=3", "delta", 200, R"([{"id":3,"name":"All","keys":["delta"]}])"},
      {"/series_remove?id=3", "delta", 200, R"([])"},
      {"/series_create", R"({"name":"New","keys":["alpha","beta"]})", 200,
       R"([{"id":1,"name":"New","keys":["alpha","beta"]}])"},
      {"/series_rename?id=1", "Renamed", 200, R"([{"id":1,"name":"Renamed","keys":["alpha","beta"]}])"},
      {"/series_delete?id=1", "", 200, R"([])"},
  });
  // With all series gone the section stays as an empty list, unlike a game's entry, which
  // disappears when empty.
  EXPECT_EQ(config_file()["_series"], json::array());
}

TEST_F(OrganiseRoutes, MalformedSectionsReadAsEmpty) {
  {
    std::lock_guard lk(CONFIG_LOCK);
    // This is an object where a list is expected; the next create replaces it and starts at id 1.
    CONFIG["_collections"] = {{"not", "a list"}};
    mark_config_changed();
    // Neither a missing id nor the string "7" is an integer, so the largest id is 0 and the new
    // series gets 1. The first record loses alpha, its only key, to the new series and vanishes
    // with the others.
    CONFIG["_series"] = json::parse(R"([{"name":"no id","keys":["alpha"]},"junk",{"id":"7","keys":[]}])");
    mark_config_changed();
  }
  run({{"/coll_create", "One", 200, R"([{"id":1,"name":"One"}])"},
       // Records without an integer id count as 0; junk without members goes with the next detach.
       {"/series_create", R"({"name":"S","keys":["alpha","beta"]})", 200,
        R"([{"id":1,"name":"S","keys":["alpha","beta"]}])"}});
}

TEST_F(OrganiseRoutes, EverythingSurvivesARestart) {
  run({{"/coll_create", "Keep", 200, R"([{"id":1,"name":"Keep"}])"},
       {"/coll_toggle?i=2&id=1", "", 200, R"({"collections":[1]})"},
       {"/series_create", R"({"name":"Pair","keys":["alpha","beta"]})", 200,
        R"([{"id":1,"name":"Pair","keys":["alpha","beta"]}])"}});
  // Reading the config again stands in for a restart: what the checks find must have been saved by
  // the routes themselves.
  load_config();
  std::lock_guard lk(CONFIG_LOCK);
  EXPECT_EQ(CONFIG["_collections"], json::parse(R"([{"id":1,"name":"Keep"}])"));
  EXPECT_EQ(CONFIG["_series"], json::parse(R"([{"id":1,"name":"Pair","keys":["alpha","beta"]}])"));
  EXPECT_EQ(CONFIG["gamma"], json::parse(R"({"collections":[1]})"));
}

// The threads toggle different games but share one config, so an update that overwrote another's
// would drop a change. The odd count makes this visible: 25 toggles from empty end in the
// collection, while one lost toggle would leave the game outside it.
TEST_F(OrganiseRoutes, ConcurrentTogglesAndDeletesLoseNothing) {
  run({{"/coll_create", "A", 200, R"([{"id":1,"name":"A"}])"},
       {"/coll_create", "B", 200, R"([{"id":1,"name":"A"},{"id":2,"name":"B"}])"}});
  std::vector<std::thread> threads;
  // The lambda copies i, so a thread keeps its own game while the loop moves on.
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([this, i] {
      for (int k = 0; k < 25; ++k) call(post("/coll_toggle?i=" + std::to_string(i) + "&id=1"));
    });
  // Runs while the toggles are under way; no game is in collection 2, so the delete must leave
  // their lists alone.
  threads.emplace_back([this] { call(post("/coll_delete?id=2")); });
  for (auto& t : threads) t.join();
  // 25 toggles each: every game ends in collection 1, and nobody keeps id 2.
  json disk = config_file();
  for (const char* key : {"alpha", "beta", "gamma", "delta"}) EXPECT_EQ(disk[key]["collections"], json::array({1})) << key;
  // The records in memory must have ended in the same state as the file.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(HANDLER.game_at(i)->collections, std::vector<std::int64_t>({1}));
}

}  // namespace
}  // namespace vyr::test
