/*
 * Exercises junk scanning, junk cleaning and game updates against real folders in a sandbox. A
 * test creates files under base, publishes records whose positions become the i of the requests,
 * and then checks the reply, the disk and shared state such as SIZES. Updates started through the
 * route run on a job thread, so those tests wait for the job to finish before looking at its
 * outcome. The job state is shared too, and is reset around each test.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "api/storage_routes.h"
#include "jobs/job.h"
#include "library/analysis.h"
#include "tests/jobs/jobs_fixture.h"

namespace vyr::test {
namespace {

constexpr double kPatience = 90;

class StorageRoutes : public JobSandbox {
 protected:
  void SetUp() override {
    JobSandbox::SetUp();
    reset_job();
  }
  void TearDown() override {
    // Job threads must end first, because one still running could change the job state after the
    // reset or use the sandbox while it is torn down.
    EXPECT_TRUE(wait_job_threads(kPatience));
    reset_job();
    JobSandbox::TearDown();
  }
  // One record per folder name, in this order; archived where marked.
  void publish_folders(const std::vector<std::pair<std::string, bool>>& games) {
    std::vector<GameRecord> records;
    for (const auto& [name, archived] : games) {
      // Records are built without looking at the disk, so a test can publish a game that has no
      // folder.
      GameRecord g;
      g.name = name;
      g.key = game_key(name);
      g.folder = (base / name).string();
      g.archived = archived;
      records.push_back(g);
    }
    publish(records);
  }
  json body_of(const Reply& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.content_type, "application/json");
    return json::parse(r.body);
  }
};

TEST_F(StorageRoutes, ScanOneGameAndCleanIt) {
  make_game("A");
  write("A/log.txt", std::string(30, 'x'));
  write("A/cache/c", std::string(70, 'x'));
  write("Archived/log.txt", std::string(5, 'x'));
  publish_folders({{"A", false}, {"Archived", true}});
  {
    std::lock_guard lk(SIZES_LOCK);
    // A made-up cached size, planted so the end of the test can tell whether cleaning drops it.
    SIZES["a"] = 12345;
  }

  // 30 bytes of log and 70 of cache make 100 in two files. The archived game reports zero although
  // its folder holds a 5-byte log.
  EXPECT_EQ(body_of(call(get("/junkscan?i=0"))), (json{{"total", 100}, {"count", 2}}));
  EXPECT_EQ(body_of(call(get("/junkscan?i=1"))), (json{{"total", 0}, {"count", 0}}));
  for (const char* bad : {"/junkscan?i=2", "/junkscan?i=-1", "/junkscan", "/junkscan?i=x"}) {
    Reply r = call(get(bad));
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.body, "bad index") << bad;
  }

  // Index 1 is valid, so the refusal comes from the game being archived, and its log must survive.
  Reply na = call(post("/junkclean?i=1"));
  EXPECT_EQ(na.status, 400);
  EXPECT_EQ(na.body, "not applicable");
  EXPECT_TRUE(fs::exists(base / "Archived/log.txt"));
  EXPECT_EQ(call(post("/junkclean?i=9")).body, "bad index");

  EXPECT_EQ(body_of(call(post("/junkclean?i=0"))), (json{{"freed", 100}}));
  EXPECT_FALSE(fs::exists(base / "A/cache"));
  std::lock_guard lk(SIZES_LOCK);
  // The folder has just shrunk, so a size cached before the cleaning no longer holds.
  EXPECT_EQ(SIZES.count("a"), 0u);
}

TEST_F(StorageRoutes, ScanAllListsGamesWithJunkLargestFirst) {
  publish_folders({});
  // Compared as text, which also pins the field order and an empty array for a library without
  // games.
  EXPECT_EQ(call(get("/junkscanall")).body, R"({"total":0,"games":[]})");

  for (const char* g : {"Clean", "Small", "Big", "SmallToo", "Gone"}) make_game(g);
  write("Small/x.log", std::string(10, 'x'));
  write("Big/crashpad/dump", std::string(500, 'x'));
  write("SmallToo/y.tmp", std::string(10, 'x'));
  write("Gone/z.log", std::string(999, 'x'));
  publish_folders({{"Clean", false}, {"Small", false}, {"Big", false}, {"SmallToo", false}, {"Gone", true}});
  // 500 + 10 + 10 = 520: Clean has no junk and is left out, and the 999 bytes in archived Gone do
  // not count. Each i is the position in the published list, not the rank in this reply, and of
  // the two equal sizes Small stays ahead of SmallToo.
  EXPECT_EQ(body_of(call(get("/junkscanall"))),
            (json{{"total", 520},
                  {"games",
                   {{{"i", 2}, {"name", "Big"}, {"bytes", 500}},
                    {{"i", 1}, {"name", "Small"}, {"bytes", 10}},
                    {{"i", 3}, {"name", "SmallToo"}, {"bytes", 10}}}}}));
}

class UpdateRoute : public StorageRoutes {
 protected:
  bool finished() {
    // The state can read "done" while the thread is still winding down, so both are awaited; if
    // "done" is not seen, the second wait is skipped.
    return eventually([] { return get_job()["state"] == "done"; }, kPatience) && wait_job_threads(kPatience);
  }
};

TEST_F(UpdateRoute, RefusalsChangeNothing) {
  make_game("Game-1.0");
  publish_folders({{"Game-1.0", false}, {"Stored", true}});
  const struct {
    std::string path, body;
    int status;
    std::string reply;
  } cases[] = {
      {"/update_game?i=7", R"({"source": "x"})", 400, "bad index"},
      {"/update_game?i=1", R"({"source": "x"})", 409, "busy"},
      {"/update_game?i=0", "[1]", 400, "bad request"},
      {"/update_game?i=0", "not json", 400, "bad request"},
      {"/update_game?i=0", R"({"source": "   "})", 400, "no source"},
      {"/update_game?i=0", R"({"zip": true})", 400, "no source"},
  };
  // An archived game answers "busy" like a running job does, and a source of nothing but spaces
  // counts as missing.
  for (const auto& c : cases) {
    Reply r = call(post(c.path, c.body));
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.body;
    EXPECT_EQ(r.body, c.reply) << c.path << " " << c.body;
  }
  EXPECT_EQ(get_job()["state"], "idle");

  // Poses as a job already under way; the refused update must leave its mode as "archive".
  set_job({{"state", "zipping"}, {"mode", "archive"}});
  Reply busy = call(post("/update_game?i=0", R"({"source": "/x"})"));
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(busy.body, "busy");
  EXPECT_EQ(get_job()["mode"], "archive");
}

TEST_F(UpdateRoute, RunsAsAJobAndRescansTheLibrary) {
  make_game("Game-1.0");
  make_game("downloads/Game-1.1");
  set_config({{"game-1.0", {{"notes", "kept"}}}});
  publish_folders({{"Game-1.0", false}});

  // Made as JSON: a Windows path's backslashes must be escaped in the body.
  json body = {{"source", "  " + (base / "downloads" / "Game-1.1").string() + " "}};
  // The source path is padded with spaces, so the update works only if they are trimmed.
  Reply r = call(post("/update_game?i=0", body.dump()));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "started");
  ASSERT_TRUE(finished());
  json job = get_job();
  EXPECT_EQ(job["error"], "");
  EXPECT_EQ(job["mode"], "update");
  EXPECT_EQ(job["name"], "Game-1.0");
  EXPECT_EQ(job["count"], 1);
  EXPECT_EQ(job["done"], 1);
  // The test published only Game-1.0, so finding game-1.1 here shows that the job rescanned. Its
  // notes were stored under the old key and must have moved to the new one.
  auto list = HANDLER.games();
  bool found = false;
  for (const auto& g : *list)
    if (g->key == "game-1.1") {
      found = true;
      EXPECT_EQ(g->notes, "kept");
    }
  EXPECT_TRUE(found);
  EXPECT_FALSE(fs::exists(base / "Game-1.0"));
}

TEST_F(UpdateRoute, AFailureBecomesTheJobsError) {
  make_game("Game-1.0");
  publish_folders({{"Game-1.0", false}});
  // The route still answers "started" for a path that does not exist; the failure shows up later
  // in the job's error.
  ASSERT_EQ(call(post("/update_game?i=0", R"({"source": "/no/such/file.zip", "zip": 1})")).body, "started");
  ASSERT_TRUE(finished());
  EXPECT_EQ(get_job()["error"], "That is not a .zip file");
  EXPECT_TRUE(fs::exists(base / "Game-1.0/Game.exe"));
}

TEST_F(UpdateRoute, TheJobFindsItsGameEvenWhenTheListMoved) {
  make_game("Game-1.0");
  publish_folders({{"Game-1.0", false}});
  // Called directly, so the job has ended when the call returns. Index 0 holds a game, but its key
  // differs from the one asked for, so it must not be updated in its place.
  run_update_job(HANDLER, 0, "another-game", (base / "x").string(), false);
  EXPECT_EQ(get_job()["error"], "Game not found");
  EXPECT_EQ(get_job()["state"], "done");

  publish_folders({{"Aaa", false}, {"Game-1.0", false}});
  // Index 0 is now Aaa, and the key leads to Game-1.0 at index 1. The error about the source
  // folder shows that the lookup itself succeeded.
  run_update_job(HANDLER, 0, "game-1.0", (base / "nowhere").string(), false);
  EXPECT_EQ(get_job()["name"], "Game-1.0");
  EXPECT_EQ(get_job()["error"], "That folder could not be found");
}

}  // namespace
}  // namespace vyr::test
