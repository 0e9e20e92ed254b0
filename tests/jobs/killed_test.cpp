// The program killed outright while it zips a game: nothing of the game may
// be lost, and the next attempt simply starts over.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "library/fsutil.h"
#include "library/json.h"
#include "tests/jobs/jobs_fixture.h"

namespace vyr::test {
namespace {

using namespace std::chrono;

// A copy of the program serving `base`, on the port it printed.
struct Program {
  // Anything at or below 0 means there is no child to signal. The checks on it matter because kill
  // with -1 would signal every process the user is allowed to reach.
  pid_t pid = -1;
  int port = -1;
  // Blocks until the child prints its first line, so the port is known once construction ends. If
  // the exec fails, the child exits, fgets meets the end of the pipe and port stays -1, which the
  // tests check first.
  explicit Program(const fs::path& base) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      execl(VYR_BINARY, VYR_BINARY, "--no-window", "--base", base.c_str(), (char*)nullptr);
      // Unlike exit, this skips the exit handlers and the buffered output that the child inherited
      // from the test process.
      _exit(127);
    }
    // While the parent held its own copy of the write end, fgets would never see end of file if
    // the child died without printing.
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");
    char buf[1024];
    if (out && fgets(buf, sizeof buf, out)) {
      std::string line = buf;
      // Takes the digits after the last colon, so a line ending in ":8123" gives 8123.
      port = std::atoi(line.c_str() + line.rfind(':') + 1);
    }
    if (out) fclose(out);
  }
  void kill_now() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      // Reaping the child makes sure it is gone before the test looks at the files it left.
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
  // Also runs when a failed ASSERT leaves the test early, so no child outlives its test.
  ~Program() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  std::string get(const std::string& path) {
    httplib::Client c("127.0.0.1", port);
    auto r = c.Get(path);
    return r ? r->body : "";
  }
  std::string post(const std::string& path) {
    httplib::Client c("127.0.0.1", port);
    auto r = c.Post(path, "", "text/plain");
    return r ? r->body : "";
  }
};

std::string state_of(Program& p) {
  json j = parse_or_discard(p.get("/archiveprogress"));
  return j.is_object() ? str_or(j, "state") : "";
}

// The program archives a 200 MiB file: minutes on a busy machine.
constexpr double kPatience = 300;

using Killed = JobSandbox;

TEST_F(Killed, KilledWhileZippingLosesNothingAndTheNextAttemptStartsOver) {
  fs::path game = make_game("Sturdy", "Sturdy.exe", 1000);
  fs::create_directories(game / "data");
  {
    // Data that takes a while to deflate.
    std::ofstream f(game / "data/movie.bin", std::ios::binary);
    // Random words hardly compress, and the fixed seed gives the same file on each run.
    std::mt19937_64 rng(7);
    std::vector<std::uint64_t> block(1 << 16);
    for (int i = 0; i < 200; ++i) {  // 200 MiB
      for (auto& x : block) x = rng();
      f.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
  }
  write("Sturdy/data/z_last.txt", "last");
  ASSERT_TRUE(atomic_write(base / ".vyrlibrary.json", dump_pretty({{"sturdy", {{"playtime", 42}}}})));
  const std::string config_before = read(base / ".vyrlibrary.json");
  const Tree before = snapshot(game);
  const fs::path zip = base / "Sturdy.vyrzip", part = base / "Sturdy.vyrzip.part";

  {
    Program p(base);
    ASSERT_GT(p.port, 0);
    ASSERT_TRUE(eventually([&] { return parse_or_discard(p.get("/list")).value("games", json::array()).size() == 1; },
                           kPatience));
    ASSERT_EQ(p.post("/archive?i=0"), R"({"added":1})");
    // Both conditions are needed: the part file shows that writing has begun, the state that it
    // has not ended.
    ASSERT_TRUE(eventually([&] { return fs::exists(part) && state_of(p) == "zipping"; }, kPatience))
        << "archiving ended before it could be interrupted: " << p.get("/archiveprogress");
    // SIGKILL cannot be caught, so no clean-up code of the program runs and the part file stays.
    p.kill_now();
  }
  EXPECT_EQ(snapshot(game), before);
  EXPECT_EQ(read(base / ".vyrlibrary.json"), config_before);
  EXPECT_FALSE(fs::exists(zip));
  EXPECT_TRUE(fs::exists(part));  // the half-written file, for the next attempt to replace

  Program p(base);
  ASSERT_GT(p.port, 0);
  ASSERT_TRUE(eventually([&] { return parse_or_discard(p.get("/list")).value("games", json::array()).size() == 1; },
                         kPatience));
  ASSERT_EQ(p.post("/archive?i=0"), R"({"added":1})");
  ASSERT_TRUE(eventually([&] { return state_of(p) == "done"; }, kPatience)) << p.get("/archiveprogress");
  EXPECT_EQ(parse_or_discard(p.get("/archiveprogress"))["failures"], json::array());
  EXPECT_TRUE(fs::exists(zip));
  EXPECT_FALSE(fs::exists(part));
  EXPECT_FALSE(fs::exists(game));
  json cfg = parse_or_discard(read(base / ".vyrlibrary.json"));
  EXPECT_EQ(cfg["sturdy"]["playtime"], 42);
  EXPECT_EQ(cfg["sturdy"]["archived"]["zip"], zip.string());
}

}  // namespace
}  // namespace vyr::test
