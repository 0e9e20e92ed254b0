#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "api/server.h"
#include "app/instance.h"
#include "app/lifecycle.h"
#include "library/paths.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

using namespace std::chrono;

// A started copy of the program and the first line it printed.
struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
  std::string line;
  int port() const {
    auto at = line.rfind(':');
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 1);
  }
  int wait_exit() {
    int st = 0;
    waitpid(pid, &st, 0);
    pid = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
  }
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out) fclose(out);
  }
};

void start(Child& c, const fs::path& base, bool read_line = true) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  c.pid = fork();
  if (c.pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    execl(VYR_BINARY, VYR_BINARY, "--no-window", "--base", base.c_str(), (char*)nullptr);
    _exit(127);
  }
  close(fds[1]);
  c.out = fdopen(fds[0], "r");
  if (!read_line) return;
  char buf[1024];
  if (fgets(buf, sizeof buf, c.out)) c.line = buf;
}

// A listener that is not VYR Library: it accepts and answers nonsense.
struct ForeignListener {
  int fd = -1;
  std::atomic<bool> stop{false};
  std::thread t;
  bool open(int port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;  // a port in TIME_WAIT from an earlier test is still free
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) return false;
    t = std::thread([this] {
      while (!stop) {
        int c = accept(fd, nullptr, nullptr);
        if (c < 0) break;
        const char reply[] = "HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nnot json!";
        char buf[2048];
        (void)!read(c, buf, sizeof buf);
        (void)!write(c, reply, sizeof reply - 1);
        close(c);
      }
    });
    return true;
  }
  ~ForeignListener() {
    stop = true;
    if (fd >= 0) shutdown(fd, SHUT_RDWR), close(fd);
    if (t.joinable()) t.join();
  }
};

using Instance = Sandbox;

TEST_F(Instance, FreePortSkipsATakenPort) {
  int p = free_port();
  ForeignListener taken;
  ASSERT_TRUE(taken.open(p));
  EXPECT_FALSE(port_bindable(p));
  EXPECT_GT(free_port(), p);
  EXPECT_EQ(free_port(p), free_port());
}

TEST_F(Instance, SecondStartHandsOverAndTouchesNothing) {
  ForeignListener foreign;
  bool have_foreign = foreign.open(PORT_START);  // skipped by the probe
  Child first;
  start(first, base);
  ASSERT_NE(first.line.find("VYR Library 1.5.11 serving " + base.string() + " at http://127.0.0.1:"),
            std::string::npos)
      << first.line;
  if (have_foreign) {
    EXPECT_GT(first.port(), PORT_START);
  }

  // Let the first copy finish writing whatever start-up writes.
  std::this_thread::sleep_for(milliseconds(300));
  std::vector<std::string> before;
  for (auto& e : fs::directory_iterator(base)) before.push_back(e.path().filename().string());

  Child second;
  start(second, base, false);
  EXPECT_EQ(second.wait_exit(), 0);
  char buf[256];
  EXPECT_EQ(fgets(buf, sizeof buf, second.out), nullptr);  // it never served

  std::vector<std::string> after;
  for (auto& e : fs::directory_iterator(base)) after.push_back(e.path().filename().string());
  EXPECT_EQ(before, after);

  // A copy in another base folder runs beside it on the next port.
  fs::path other = base / "other";
  fs::create_directories(other);
  Child third;
  start(third, other);
  EXPECT_NE(third.port(), first.port());
  EXPECT_NE(third.line.find(other.string()), std::string::npos);

  init_paths(other);
  EXPECT_TRUE(_instance_at(third.port()));
  EXPECT_FALSE(_instance_at(first.port()));
  if (have_foreign) {
    EXPECT_FALSE(_instance_at(PORT_START));
  }

  // SIGTERM ends a serving copy cleanly.
  kill(first.pid, SIGTERM);
  EXPECT_EQ(first.wait_exit(), 0);
  kill(third.pid, SIGTERM);
  EXPECT_EQ(third.wait_exit(), 0);
}

TEST_F(Instance, SameFolderSpelledDifferentlyIsTheSameCopy) {
  Child first;
  start(first, base);
  ASSERT_GT(first.port(), 0);
  init_paths(base / "." / "");
  EXPECT_TRUE(_instance_at(first.port()));
  fs::path link = base.string() + "-link";
  fs::create_directory_symlink(base, link);
  init_paths(link);
  EXPECT_TRUE(_instance_at(first.port()));
  fs::remove(link);
}

TEST_F(Instance, LibraryWatcherCountsTopLevelChangesOnly) {
  make_game("Moonlit", "Moonlit.exe");
  HANDLER.ready = false;
  std::optional<LibrarySnapshot> prev;
  library_watch_pass(HANDLER, prev);
  EXPECT_FALSE(prev.has_value());  // nothing is taken before the scan
  HANDLER.ready = true;
  library_watch_pass(HANDLER, prev);
  EXPECT_EQ(HANDLER.libver, 0);  // the first snapshot never counts
  write("Moonlit/save.dat");     // inside a game: not a library change
  library_watch_pass(HANDLER, prev);
  EXPECT_EQ(HANDLER.libver, 0);
  write("StarHaven.vyrzip");     // a file dropped into a root counts
  library_watch_pass(HANDLER, prev);
  EXPECT_EQ(HANDLER.libver, 1);
  library_watch_pass(HANDLER, prev);
  EXPECT_EQ(HANDLER.libver, 1);
  fs::rename(base / "Moonlit", base / "Moonlit2");  // same number of entries
  library_watch_pass(HANDLER, prev);
  EXPECT_EQ(HANDLER.libver, 2);
  fs::remove(base / "StarHaven.vyrzip");
  library_watch_pass(HANDLER, prev);
  EXPECT_EQ(HANDLER.libver, 3);
  // Back to an earlier listing is a change too.
  fs::rename(base / "Moonlit2", base / "Moonlit");
  library_watch_pass(HANDLER, prev);
  EXPECT_EQ(HANDLER.libver, 4);
  library_watch_pass(HANDLER, prev);
  EXPECT_EQ(HANDLER.libver, 4);
}

TEST_F(Instance, WatchdogStopsTheServerOncePingsStop) {
  ApiServer server(HANDLER);
  ASSERT_TRUE(server.bind(free_port()));
  std::thread serving([&] { server.serve(); });
  {
    std::lock_guard lk(HANDLER.lock);
    HANDLER.last_ping = now_seconds() - 9;
  }
  std::thread dog([&] { watchdog(HANDLER, server); });
  dog.join();
  serving.join();  // returns only because the watchdog stopped it
  EXPECT_FALSE(server.running());
}

}  // namespace
}  // namespace vyr::test
