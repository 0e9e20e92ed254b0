// The presence heartbeat: what it reports, and that it follows real
// launches of fake games within moments.
#include <gtest/gtest.h>

#include <thread>

#include "social/presence.h"
#include "social/social.h"
#include "tests/social/social_fixture.h"

namespace vyr::test {
namespace {

using Presence = SocialSandbox;

// Runs the heartbeat loop with a period far longer than any test, so every
// heartbeat after the first comes from a wake-up.
class LoopThread {
 public:
  LoopThread() : thread_([this] { presence_loop_until(stop_, 3600); }) {}
  // The flag goes up before the wake. The other way round, the loop could wake, find it still
  // false and go back to its long wait, and join() would hang with it.
  ~LoopThread() {
    stop_ = true;
    PRESENCE_WAKE.set();
    thread_.join();
  }

 private:
  // Declared before thread_, because members are initialised in this order and the new thread
  // reads the flag straight away.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Bodies come in order of arrival, so back() is the latest heartbeat.
std::vector<json> heartbeats(const FakeService& f) {
  std::vector<json> out;
  for (const auto& s : f.requests_to("POST", "/api/v1/presence/heartbeat")) out.push_back(s.body_json());
  return out;
}

// Any recorded heartbeat counts, not just the latest, so clear the fake first when the same body
// may already have been sent.
bool has_heartbeat(const FakeService& f, const json& body, double seconds = 15) {
  return f.wait_until(
      [&](const std::vector<Seen>& seen) {
        for (const auto& s : seen)
          if (s.path == "/api/v1/presence/heartbeat" && s.body_json() == body) return true;
        return false;
      },
      seconds);
}

// Both keys are present and null; an empty object would not compare equal.
const json NOTHING = {{"title_key", nullptr}, {"title_name", nullptr}};

// The played time decides, not the order of registering: with three games running, 2000.0 beats
// 1000.5 and 10, although "old one" is registered last. Without a configured name the title is
// derived from the key, and a game with no entry is still reported.
TEST_F(Presence, ReportsTheGameLaunchedLast) {
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG["moonlit_tales-0.4.1-pc"] = {{"played", 1000.5}};
    mark_config_changed();
    CONFIG["starfall_ep2"] = {{"played", 2000.0}, {"name", "Starfall: Second Light"}};
    mark_config_changed();
    CONFIG["old one"] = {{"played", 10}};
    mark_config_changed();
  }
  struct Case {
    std::vector<std::string> running;
    json want;
  };
  const Case cases[] = {
      {{}, NOTHING},
      {{"moonlit_tales-0.4.1-pc"}, {{"title_key", "moonlittales"}, {"title_name", "moonlit tales"}}},
      {{"moonlit_tales-0.4.1-pc", "starfall_ep2", "old one"},
       {{"title_key", stable_key("starfall_ep2")}, {"title_name", "Starfall: Second Light"}}},
      {{"never played"}, {{"title_key", stable_key("never played")}, {"title_name", "never played"}}},
  };
  for (const Case& c : cases) {
    reset_running();
    for (const auto& k : c.running) register_running(k, 1, nullptr);
    EXPECT_EQ(presence_title(), c.want) << c.running.size();
  }
}

TEST_F(Presence, FollowsALaunchedGameAndItsExit) {
  sign_in();
  // exec replaces the shell with the sleep, so killing the process ends the game itself and leaves
  // no child behind.
  fs::path exe = script("Moonlit_Tales-0.4.1-pc/Game.exe", "exec sleep 1000");
  publish({record("Moonlit Tales", exe)});
  LoopThread loop;
  ASSERT_TRUE(has_heartbeat(*fake, NOTHING)) << "the first pass reports nothing running";

  ASSERT_EQ(call(post("/launch?i=0")).status, 200);
  const json playing = {{"title_key", "moonlittales"}, {"title_name", "moonlit tales"}};
  ASSERT_TRUE(has_heartbeat(*fake, playing));
  auto sent = fake->requests_to("POST", "/api/v1/presence/heartbeat");
  EXPECT_EQ(sent.back().header("authorization"), "Bearer tok-1");

  // The heartbeat from the first pass also reported nothing running. Left on record, it would
  // satisfy the check after the kill before the exit was noticed.
  fake->clear();
  auto proc = running_proc(game_key(exe.parent_path()));
  ASSERT_TRUE(proc);
  ::kill(proc->pid(), SIGKILL);
  EXPECT_TRUE(has_heartbeat(*fake, NOTHING));
}

TEST_F(Presence, PrivateLaunchesAreNeverReported) {
  sign_in();
  fs::path secret = script("Secret Game/Game.exe", "exec sleep 1000");
  fs::path open = script("Open Game/Game.exe", "exec sleep 1000");
  GameRecord hidden = record("Secret Game", secret);
  hidden.launchopts = "private";
  publish({hidden, record("Open Game", open)});
  LoopThread loop;
  ASSERT_TRUE(has_heartbeat(*fake, NOTHING));

  ASSERT_EQ(call(post("/launch?i=0")).status, 200);
  // A pass while only the private game runs reports nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  PRESENCE_WAKE.set();
  // The count takes in all requests: one from signing in, one from the first pass, and at least
  // one from a pass after the launch.
  ASSERT_TRUE(fake->wait_until([](const std::vector<Seen>& seen) { return seen.size() >= 3; }));
  EXPECT_EQ(heartbeats(*fake).back(), NOTHING);
  ASSERT_EQ(call(post("/launch?i=1")).status, 200);
  // Seeing the open game reported proves that the loop still works, so the silence about the
  // private one is not just a dead loop.
  ASSERT_TRUE(has_heartbeat(*fake, {{"title_key", "opengame"}, {"title_name", "open game"}}));
  for (const json& hb : heartbeats(*fake)) EXPECT_NE(hb["title_key"], "secretgame") << hb.dump();
  for (const std::string& key : running_keys())
    if (auto p = running_proc(key)) ::kill(p->pid(), SIGKILL);
  // The private game is no child of any monitor; end it by its folder.
  strays_.clear();
  // Entries that are no process, or whose link cannot be read, set ec and are skipped. For the
  // rest, the folder name under /proc is the process id.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::error_code ec;
    fs::path cwd = fs::read_symlink(entry.path() / "cwd", ec);
    if (!ec && cwd == secret.parent_path()) strays_.push_back(std::atoi(entry.path().filename().c_str()));
  }
}

TEST_F(Presence, SignedOutSendsNothingAtAll) {
  fs::path exe = script("Some Game/Game.exe", "exec sleep 1000");
  publish({record("Some Game", exe)});
  {
    // The inner scope joins the loop before the final check, so no late pass can send anything
    // after the fake was found empty.
    LoopThread loop;
    ASSERT_EQ(call(post("/launch?i=0")).status, 200);
    // Five wake-ups with pauses give the loop repeated chances to send while a game is running.
    for (int i = 0; i < 5; ++i) {
      PRESENCE_WAKE.set();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (auto p = running_proc(game_key(exe.parent_path()))) ::kill(p->pid(), SIGKILL);
    wait_monitors_done(15);
    presence_go_offline();
  }
  EXPECT_TRUE(fake->requests().empty());
}

TEST_F(Presence, AFailingServiceIsTriedAgainAtTheNextPass) {
  sign_in();
  fake->answer_all({503, "<html>down</html>", "text/html"});
  EXPECT_FALSE(presence_pass());
  fake->answer_all({401, R"({"detail":"Invalid token"})"});
  EXPECT_FALSE(presence_pass());
  fake->reset_answers();
  EXPECT_TRUE(presence_pass());
  // The fake records a request before answering it, so the 503 and the 401 count along with the
  // success.
  EXPECT_EQ(fake->count("POST", "/api/v1/presence/heartbeat"), 3u);
  EXPECT_EQ(status()["signedIn"], true);
}

TEST_F(Presence, GoingOfflineKeepsTheSignIn) {
  sign_in();
  presence_go_offline();
  auto off = fake->requests_to("POST", "/api/v1/presence/offline");
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(off[0].header("authorization"), "Bearer tok-1");
  EXPECT_EQ(status()["signedIn"], true);

  // Neither a silent nor a rejecting service makes it fail or sign out.
  set_social_timeouts({.call = 1, .upload = 1, .offline = 1});
  // The stall of 30 is far beyond the limits of 1 set above, so this call has to give up without
  // an answer.
  fake->stall(30);
  presence_go_offline();
  // Only later requests are affected; the one already held keeps waiting in the fake until its
  // stall ends or the fake stops.
  fake->stall(0);
  // The client still holds "tok-1", so from here on its requests are answered with 401.
  fake->set_token("other");
  presence_go_offline();
  EXPECT_FALSE(presence_pass());
  EXPECT_EQ(status()["signedIn"], true);
}

}  // namespace
}  // namespace vyr::test
