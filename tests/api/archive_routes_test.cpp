/*
 * Exercises the archive queue and the restore job through their routes, with the worker running on
 * its own thread. In the queue tests a gate replaces the archiving step: the test publishes a list
 * of games, posts their indices, waits until the worker has entered a game, looks at
 * /archiveprogress, and then opens the gate or cancels. Other tests archive and restore real
 * folders in the sandbox. The job, the queue and the list of running games are shared by the whole
 * program, so they are reset around each test, and the worker must have ended before the gate goes
 * away.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <set>
#include <thread>

#include "jobs/archive.h"
#include "jobs/job.h"
#include "jobs/queue.h"
#include "play/running.h"
#include "tests/jobs/jobs_fixture.h"

namespace vyr::test {
namespace {

using namespace std::chrono;

// Jobs run on threads of their own, which a busy machine may hold up.
constexpr double kPatience = 90;

// Stands in for archiving: each game waits until the test lets it finish
// (or is cancelled), so the queue can be looked at while it runs.
struct Gate {
  // Guards the containers below, which the worker uses while the test reads or fills them.
  std::mutex m;
  // Keys in the order in which the worker entered them.
  std::vector<std::string> started;
  // Keys that may finish. A key stays open once added, and it may be added before its game starts.
  std::set<std::string> open;
  std::map<std::string, std::string> fail;

  // The returned step holds a pointer to this Gate, so the Gate must outlive any worker that runs
  // it; TearDown sees to that.
  ArchiveStep step() {
    return [this](const GameRecord& g, const ProgressFn& progress, const CancelFn& cancelled, const CommitCheck&) {
      {
        std::lock_guard lk(m);
        started.push_back(g.key);
      }
      progress(0, 100);
      while (true) {
        // Checked before the gate, so a cancel wins when the key is open as well.
        if (cancelled()) throw ArchiveCancelled();
        {
          // Locked only for the lookup. Holding it through the sleep would keep let() and seen()
          // waiting on the worker.
          std::lock_guard lk(m);
          if (open.count(g.key)) break;
        }
        std::this_thread::sleep_for(milliseconds(2));
      }
      progress(100, 100);
      std::lock_guard lk(m);
      if (fail.count(g.key)) throw std::runtime_error(fail[g.key]);
    };
  }
  void let(const std::string& key) {
    std::lock_guard lk(m);
    open.insert(key);
  }
  std::vector<std::string> seen() {
    std::lock_guard lk(m);
    return started;
  }
};

class ArchiveRoutes : public JobSandbox {
 protected:
  // Clears what the shared job, queue and running list may still hold, which also makes queue
  // numbers start at 1, as the tests expect.
  void SetUp() override {
    JobSandbox::SetUp();
    reset_job();
    reset_queue();
    reset_running();
  }
  void TearDown() override {
    // Whatever a failed check left waiting must end before the next test.
    queue_clear();
    {
      std::lock_guard lk(gate.m);
      // Opens the games that were already entered, so a step still waiting on its gate can return.
      for (const auto& k : gate.started) gate.open.insert(k);
    }
    queue_cancel();
    // The worker uses the gate through a pointer, so it has to end before the fixture is
    // destroyed.
    EXPECT_TRUE(wait_job_threads(120));
    // Drops the step that points into this fixture; with an empty one, real archiving is used
    // again.
    set_archive_step({});
    reset_queue();
    reset_job();
    reset_running();
    JobSandbox::TearDown();
  }

  // Games "a", "b", ... named "A", "B", ... in list order; archived when the
  // letter is in `archived`.
  void publish_games(int n, const std::string& archived = "") {
    std::vector<GameRecord> records;
    for (int i = 0; i < n; ++i) {
      GameRecord g;
      // Index 0 gives key "a" and name "A"; from 26 on the number is used, so index 30 gives "g30"
      // and "G30".
      g.key = i < 26 ? std::string(1, char('a' + i)) : "g" + std::to_string(i);
      g.name = i < 26 ? std::string(1, char('A' + i)) : "G" + std::to_string(i);
      g.folder = (base / g.name).string();
      // With `archived` "e", the game at index 4 is marked. The default empty string marks none,
      // because no key is empty.
      g.archived = archived.find(g.key) != std::string::npos;
      records.push_back(g);
    }
    publish(records);
  }

  json progress() { return json::parse(call(get("/archiveprogress")).body); }
  // Queue numbers of the waiting items, in order. The item being archived is reported under
  // "current" and is not among them.
  static std::vector<std::int64_t> qids(const json& p) {
    std::vector<std::int64_t> out;
    for (const auto& it : p["queue"]) out.push_back(it["qid"].get<std::int64_t>());
    return out;
  }
  // Waits until the worker has entered exactly these games in this order. One game too many never
  // matches and ends in a time-out.
  bool started(const std::vector<std::string>& keys) {
    return eventually([&] { return gate.seen() == keys; }, kPatience);
  }
  bool done() {
    // The state alone is not enough: the thread that reported "done" may still be running, and
    // tests go on to change the archive step or the published list.
    return eventually([&] { return progress()["state"] == "done"; }, kPatience) && wait_job_threads(kPatience);
  }
  Reply post_body(const std::string& path, const std::string& body) { return call(post(path, body)); }

  Gate gate;
};

TEST_F(ArchiveRoutes, QueueingReorderingAndRemoving) {
  set_archive_step(gate.step());
  publish_games(5, "e");

  // Nothing runs: cancelling changes nothing.
  json p = json::parse(call(post("/queue_cancel")).body);
  EXPECT_EQ(p["cancelling"], false);
  EXPECT_EQ(p["current"], nullptr);
  EXPECT_EQ(p["state"], "idle");

  EXPECT_EQ(call(post("/archive?i=0")).body, R"({"added":1})");
  // From here on "a" is the current item and stays so until its gate opens, which makes the
  // replies below independent of timing.
  ASSERT_TRUE(started({"a"}));
  struct Case {
    const char* what;
    std::string path, body;
    int status;
    std::string reply;
  };
  // The rows share one queue and run in order. [3, 1, 3] queues index 1 as number 2 and index 3 as
  // number 3, and the later repeat of index 1 relies on that. One element that is no number
  // refuses the whole list, while indices out of range are merely skipped.
  const Case cases[] = {
      {"the current game again", "/archive?i=0", "", 200, R"({"added":0})"},
      {"two new and a repeat, in index order", "/archivebulk", "[3, 1, 3]", 200, R"({"added":2})"},
      {"a waiting game again", "/archive?i=1", "", 200, R"({"added":0})"},
      {"only archived games", "/archivebulk", "[4]", 400, "nothing"},
      {"nothing listed", "/archivebulk", "[]", 400, "nothing"},
      {"indices out of range", "/archivebulk", "[-1, 99]", 400, "nothing"},
      {"not a list", "/archivebulk", R"({"i": 1})", 400, "bad"},
      {"an element that is no number", "/archivebulk", R"([1, "x"])", 400, "bad"},
      {"not JSON", "/archivebulk", "[1,", 400, "bad"},
      {"an archived game", "/archive?i=4", "", 400, "already archived"},
      {"no such game", "/archive?i=9", "", 400, "bad index"},
      {"no index", "/archive", "", 400, "bad index"},
  };
  for (const auto& c : cases) {
    Reply r = post_body(c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.body, c.reply) << c.what;
  }
  p = progress();
  EXPECT_EQ(qids(p), (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(p["queue"][0]["name"], "B");
  EXPECT_EQ(p["queue"][1]["name"], "D");
  EXPECT_EQ(p["current"], json({{"qid", 1}, {"name", "A"}}));
  // Counts only the two waiting items; the current one is left out.
  EXPECT_EQ(p["waiting"], 2);

  struct Move {
    std::string query;
    std::vector<std::int64_t> order;
  };
  // Each move starts from the order the previous one left. The first four change nothing, "qid=3"
  // turns 2, 3 into 3, 2, and "sideways" moves 3 back down. A move without effect still answers
  // 200 with the progress record.
  const Move moves[] = {
      {"qid=2&dir=up", {2, 3}},        // the first one up
      {"qid=3&dir=down", {2, 3}},      // the last one down
      {"qid=1&dir=down", {2, 3}},      // the current item is not in the queue
      {"qid=x&dir=down", {2, 3}},      // not a number: no item
      {"qid=3", {3, 2}},               // up by default
      {"qid=3&dir=sideways", {2, 3}},  // anything but "up" moves down
  };
  for (const auto& m : moves) {
    Reply r = call(post("/queue_move?" + m.query));
    EXPECT_EQ(r.status, 200) << m.query;
    EXPECT_EQ(qids(json::parse(r.body)), m.order) << m.query;
  }
  // Removing applies to waiting items only: the number of the running item, or none at all, leaves
  // the queue as it is.
  EXPECT_EQ(qids(json::parse(call(post("/queue_remove?qid=1")).body)), (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(qids(json::parse(call(post("/queue_remove")).body)), (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(qids(json::parse(call(post("/queue_remove?qid=3")).body)), (std::vector<std::int64_t>{2}));
  // A text index and a fraction convert to integers.
  EXPECT_EQ(post_body("/archivebulk", R"(["2", 3.7])").body, R"({"added":2})");
  // Removed numbers are not used again: after 1, 2 and 3 the new items get 4 and 5.
  EXPECT_EQ(qids(progress()), (std::vector<std::int64_t>{2, 4, 5}));
  p = json::parse(call(post("/queue_clear")).body);
  EXPECT_EQ(p["queue"], json::array());
  EXPECT_EQ(p["current"]["qid"], 1);  // the running item goes on

  gate.let("a");
  ASSERT_TRUE(done());
  p = progress();
  EXPECT_EQ(p["current"], nullptr);
  EXPECT_EQ(p["failures"], json::array());
  EXPECT_EQ(p["error"], "");
}

TEST_F(ArchiveRoutes, CancellingLastsUntilTheNextItem) {
  set_archive_step(gate.step());
  publish_games(3);
  // An archive run does not clear these two fields, so the progress record below still shows 3 and
  // 2.
  set_job({{"count", 3}, {"index", 2}});  // left by an earlier update job
  EXPECT_EQ(post_body("/archivebulk", "[0, 1]").body, R"({"added":2})");
  ASSERT_TRUE(started({"a"}));
  json p = progress();
  EXPECT_EQ(p["state"], "zipping");
  EXPECT_EQ(p["mode"], "archive");
  EXPECT_EQ(p["name"], "A");
  EXPECT_EQ(p["count"], 3);
  EXPECT_EQ(p["index"], 2);

  p = json::parse(call(post("/queue_cancel")).body);
  EXPECT_EQ(p["cancelling"], true);
  // The cancel ended only "a", whose gate was never opened; the queue goes on with "b".
  ASSERT_TRUE(started({"a", "b"}));
  // Polled, because the step may be entered before the flag is seen to be cleared.
  EXPECT_TRUE(eventually([&] { return progress()["cancelling"] == false; }, kPatience));

  // The last item cancelled: "cancelling" stays until a later run starts.
  EXPECT_EQ(json::parse(call(post("/queue_cancel")).body)["cancelling"], true);
  ASSERT_TRUE(done());
  p = progress();
  EXPECT_EQ(p["cancelling"], true);
  EXPECT_EQ(p["failures"], json::array());  // a cancel is no failure
  // Opened ahead of time, so "c" finishes without waiting.
  gate.let("c");
  EXPECT_EQ(call(post("/archive?i=2")).body, R"({"added":1})");
  ASSERT_TRUE(done());
  EXPECT_EQ(gate.seen(), (std::vector<std::string>{"a", "b", "c"}));
  // The new run cleared the flag that the cancelled "b" had left set.
  EXPECT_EQ(progress()["cancelling"], false);
}

TEST_F(ArchiveRoutes, ProgressStaysSmallForALongQueue) {
  set_archive_step(gate.step());
  publish_games(150);
  json all = json::array();
  for (int i = 0; i < 150; ++i) all.push_back(i);
  EXPECT_EQ(post_body("/archivebulk", all.dump()).body, R"({"added":150})");
  ASSERT_TRUE(started({"a"}));
  json p = progress();
  // One of the 150 games is running, so 149 wait. The list shows the first 100 of them, from
  // number 2 on, while "waiting" carries the full count.
  EXPECT_EQ(p["queue"].size(), 100u);
  EXPECT_EQ(p["queue"][0]["qid"], 2);
  EXPECT_EQ(p["waiting"], 149);
  // With the waiting games dropped, opening "a" is enough to end the job.
  EXPECT_EQ(json::parse(call(post("/queue_clear")).body)["waiting"], 0);
  gate.let("a");
  ASSERT_TRUE(done());
}

TEST_F(ArchiveRoutes, RunningGamesAreNeverArchived) {
  set_archive_step(gate.step());
  publish_games(4);
  register_running("b", now_seconds(), nullptr);
  Reply r = call(post("/archive?i=1"));
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body, "running");
  // A list in which only running games are left counts as empty; in a longer list the running game
  // is skipped and the other three are queued.
  EXPECT_EQ(post_body("/archivebulk", "[1]").body, "nothing");
  EXPECT_EQ(post_body("/archivebulk", "[0, 1, 2, 3]").body, R"({"added":3})");
  ASSERT_TRUE(started({"a"}));
  // "c" is started after it was queued, "d" while it is being archived.
  register_running("c", now_seconds(), nullptr);
  // "a" held the worker until "c" was registered as running, so the worker finds it so when its
  // turn comes. "c" never enters the step, and "d" follows directly.
  gate.let("a");
  ASSERT_TRUE(started({"a", "d"}));
  // The gate of "d" is never opened. The step can leave its loop only because the cancel callback
  // turns true once the game is registered, and the item is then reported as a failure, unlike a
  // cancel by the user.
  register_running("d", now_seconds(), nullptr);
  ASSERT_TRUE(done());
  json f = progress()["failures"];
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0], json({{"qid", 2}, {"name", "C"}, {"reason", "The game is running"}}));
  EXPECT_EQ(f[1], json({{"qid", 3}, {"name", "D"}, {"reason", "The game is running"}}));
  EXPECT_EQ(progress()["failed"], 2);
}

TEST_F(ArchiveRoutes, AFailedItemIsReportedAndTheWorkerGoesOn) {
  // Real archiving: the first game holds a file nobody can read.
  fs::path bad = make_game("Bad", "Bad.exe");
  // Reading this file from its start fails even for root, which a file without read permission
  // would not ensure.
  fs::create_symlink("/proc/self/mem", bad / "zz_unreadable");
  fs::path good = make_game("Good", "Good.exe");
  HANDLER.publish(discover_games().first, {});
  EXPECT_EQ(post_body("/archivebulk", "[0, 1]").body, R"({"added":2})");
  ASSERT_TRUE(done());
  json p = progress();
  ASSERT_EQ(p["failures"].size(), 1u);
  EXPECT_EQ(p["failures"][0]["name"], "Bad");
  EXPECT_NE(p["failures"][0]["reason"].get<std::string>().find("zz_unreadable"), std::string::npos);
  EXPECT_EQ(p["error"], "");  // the job itself went through
  // The failed game keeps its folder, while the good one is replaced by its archive in the base
  // folder.
  EXPECT_TRUE(fs::exists(bad / "Bad.exe"));
  EXPECT_FALSE(fs::exists(good));
  EXPECT_TRUE(fs::exists(base / "Good.vyrzip"));

  // A new run starts with no failures.
  set_archive_step(gate.step());
  // Scanned again because the first run changed the folders; the installed game "bad" is still at
  // index 0.
  HANDLER.publish(discover_games().first, {});
  gate.let("bad");
  EXPECT_EQ(call(post("/archive?i=0")).body, R"({"added":1})");
  ASSERT_TRUE(done());
  EXPECT_EQ(progress()["failures"], json::array());
}

TEST_F(ArchiveRoutes, OneJobAtATime) {
  // An archived game to restore and two installed ones.
  make_game("Restorable", "R.exe");
  make_game("Alpha", "A.exe");
  make_game("Beta", "B.exe");
  {
    // Archives one game directly, without the queue, so that there is something to restore.
    auto games = discover_games().first;
    for (auto& g : games)
      if (g->key == "restorable") archive_game_folder(*g);
  }
  HANDLER.publish(discover_games().first, {});  // Alpha, Beta, Restorable
  ASSERT_TRUE(HANDLER.game_at(2)->archived);

  Reply r = call(post("/restore?i=0"));  // installed
  // An installed game has nothing to restore, and it gets the same answer as a job under way.
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body, "busy");
  EXPECT_EQ(call(post("/restore?i=7")).body, "bad index");

  // While archiving runs, no restore.
  set_archive_step(gate.step());
  EXPECT_EQ(call(post("/archive?i=0")).body, R"({"added":1})");
  ASSERT_TRUE(started({"alpha"}));
  EXPECT_EQ(call(post("/restore?i=2")).status, 409);
  gate.let("alpha");
  ASSERT_TRUE(done());

  // While another kind of job runs, no archiving.
  ASSERT_TRUE(begin_job({{"state", "unzipping"}, {"mode", "update"}}));
  // begin_job has claimed the job without any thread behind it, so the refusals here depend only
  // on its state.
  EXPECT_EQ(call(post("/archive?i=1")).body, "busy");
  EXPECT_EQ(post_body("/archivebulk", "[1]").body, "busy");
  EXPECT_EQ(call(post("/restore?i=2")).body, "busy");
  // Nothing else will end this job. Without this line the restores below would all be refused.
  set_job({{"state", "done"}});

  // Requests arriving together: exactly one restore starts.
  std::vector<std::thread> threads;
  std::atomic<int> go{0}, started_count{0}, refused{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // Each thread reports in and spins until all eight are there, so that the requests arrive as
      // close together as possible.
      ++go;
      while (go < 8) std::this_thread::yield();
      Reply rr = call(post("/restore?i=2"));
      if (rr.body == "started") ++started_count;
      if (rr.status == 409 && rr.body == "busy") ++refused;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(started_count, 1);
  // The eight replies add up to one start and seven refusals, so none got some third answer.
  EXPECT_EQ(refused, 7);
  ASSERT_TRUE(done());
  json p = progress();
  EXPECT_EQ(p["mode"], "restore");
  EXPECT_EQ(p["error"], "");
  EXPECT_EQ(p["count"], 1);
  EXPECT_EQ(p["index"], 1);
  EXPECT_EQ(p["name"], "Restorable");
  // Rules out a done and total that agree only because both are 0.
  EXPECT_GE(p["total"], 1);
  EXPECT_EQ(p["done"], p["total"]);
  EXPECT_TRUE(fs::exists(base / "Restorable/R.exe"));
}

TEST_F(ArchiveRoutes, StartingIsOneStep) {
  // begin_job must test and claim the job in one step. A gap between the two would show only now
  // and then, hence many rounds with eight threads each.
  for (int round = 0; round < 20; ++round) {
    // Without the reset the claim of the previous round would still stand and nobody could win.
    reset_job();
    std::atomic<int> go{0}, won{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&] {
        ++go;
        while (go < 8) std::this_thread::yield();
        if (begin_job({{"state", "preparing"}, {"mode", "restore"}})) ++won;
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(won, 1);
  }
}

TEST_F(ArchiveRoutes, AFailedRestoreBecomesTheJobsError) {
  std::string z = raw_zip({{"Game.exe", "MZ"}, {"data/broken.bin", "good data"}});
  // The new text has the same nine bytes in length, so the offsets in the zip still hold and only
  // the checksum of this member is wrong.
  z.replace(z.find("good data"), 9, "evil data");
  write("Broken.vyrzip", z);
  // This entry is what makes the scan list the game as archived, with no folder on disk.
  set_config({{"broken",
               {{"archived",
                 {{"zip", (base / "Broken.vyrzip").string()}, {"root", base.string()}, {"folder_name", "Broken"}}}}}});
  HANDLER.publish(discover_games().first, {});
  EXPECT_EQ(call(post("/restore?i=0")).body, "started");
  ASSERT_TRUE(done());
  json p = progress();
  // The error names the damaged member, so the user can tell what is broken.
  EXPECT_NE(p["error"].get<std::string>().find("data/broken.bin"), std::string::npos) << p["error"];
  // After a failed restore the archive and its config entry both remain, so nothing is lost.
  EXPECT_TRUE(fs::exists(base / "Broken.vyrzip"));
  EXPECT_TRUE(entry("broken").contains("archived"));

  // The archive vanished after the scan: said so, not silently "done".
  fs::remove(base / "Broken.vyrzip");
  // The published list is still the one from before the removal, so index 0 names the same game
  // and the job itself has to notice that its file is missing.
  EXPECT_EQ(call(post("/restore?i=0")).body, "started");
  ASSERT_TRUE(done());
  EXPECT_EQ(progress()["error"], "The archive of this game is gone");
}

}  // namespace
}  // namespace vyr::test
