#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/keeper_linux.h"
#include "platform/kill_outcome.h"

extern char** environ;

namespace platform {

struct Process::State {
  pid_t pid = 0;
  std::mutex m;
  std::condition_variable cv;
  bool exited = false;
  bool reaper = false;  // a thread waits for the exit
  bool follow = false;  // a keeper that adopts the game's whole tree
};

struct ProcessAccess {
  static Process::State& of(const Process& p) { return *p.state_; }
};

Process::Process(std::shared_ptr<State> s) : state_(std::move(s)) {}
Process::~Process() = default;

int Process::pid() const { return state_->pid; }

// Without a reaper thread (it could not be started) the exit is polled here.
static void poll_exit(Process::State& s) {
  if (s.exited || s.reaper) return;
  int st = 0;
  pid_t r = waitpid(s.pid, &st, WNOHANG);
  if (r == s.pid || (r < 0 && errno == ECHILD)) s.exited = true;
}

bool Process::running() const {
  std::lock_guard lk(state_->m);
  poll_exit(*state_);
  return !state_->exited;
}

bool Process::wait_exit(double seconds) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::unique_lock lk(state_->m);
  while (true) {
    poll_exit(*state_);
    if (state_->exited) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    if (state_->reaper)
      state_->cv.wait_until(lk, until);
    else
      state_->cv.wait_for(lk, std::chrono::milliseconds(20));
  }
}

// Waits for the exit without collecting it, then collects it under the lock:
// while the lock is held and `exited` is false, the id still names our child.
static void reap(std::shared_ptr<Process::State> s) {
  siginfo_t info{};
  while (waitid(P_PID, s->pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::lock_guard lk(s->m);
  int st = 0;
  while (waitpid(s->pid, &st, 0) < 0 && errno == EINTR) {
  }
  s->exited = true;
  s->cv.notify_all();
}

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path || name.empty() || name.find('/') != std::string::npos) return {};
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (dir.empty()) continue;
    fs::path cand = fs::path(dir) / name;
    std::error_code ec;
    if (fs::is_regular_file(cand, ec) && ::access(cand.c_str(), X_OK) == 0) return cand.string();
  }
  return {};
}

// What kind of file the executable is, from its first bytes.
enum class ExeKind { Native, Windows, Unknown };

static ExeKind exe_kind(const fs::path& exe, bool& readable) {
  std::ifstream in(exe, std::ios::binary);
  char head[4] = {};
  in.read(head, sizeof head);
  readable = static_cast<bool>(in) || in.gcount() > 0;
  std::string h(head, static_cast<size_t>(in.gcount()));
  if (h.rfind("\x7f" "ELF", 0) == 0 || h.rfind("#!", 0) == 0) return ExeKind::Native;
  if (h.rfind("MZ", 0) == 0) return ExeKind::Windows;
  return ExeKind::Unknown;
}

namespace {

// Starts `argv` in `dir`, in a session and process group of its own, with
// only the standard streams and, when `status_fd` is not -1, that
// descriptor as the keeper's status descriptor. Signals this program ignores
// (SIGPIPE) are not passed on. 0 or the errno of the failure.
int spawn(const char* path, std::vector<std::string>& argv, const std::string& dir, int status_fd, pid_t& pid) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  int first_closed = 3;
  if (status_fd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, status_fd, keeper::STATUS_FD);
    first_closed = keeper::STATUS_FD + 1;
  }
  posix_spawn_file_actions_addclosefrom_np(&fa, first_closed);
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&at, &all);
  posix_spawnattr_setsigmask(&at, &none);
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  int rc = posix_spawn(&pid, path, &fa, &at, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  return rc;
}

std::string start_failed(int err) { return std::string("Could not start the game: ") + std::strerror(err) + "."; }

// Starts the keeper of a followed game and waits until the game itself has
// started (its exec closes the status pipe) or has failed to.
std::string start_keeper(std::vector<std::string> game_argv, const std::string& dir, pid_t& pid) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return start_failed(errno);
  std::vector<std::string> argv = {keeper::NAME, keeper::FLAG};
  argv.insert(argv.end(), game_argv.begin(), game_argv.end());
  int rc = spawn("/proc/self/exe", argv, dir, fds[1], pid);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return start_failed(rc);
  }
  std::string got;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    int n = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char buf[64];
    ssize_t r = ::read(fds[0], buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  ::close(fds[0]);
  std::string error;
  if (got.empty() || got[0] != keeper::STARTED) {
    error = "Could not start the game: its keeper process did not start.";
  } else if (got.size() >= 1 + sizeof(int)) {
    int err = 0;
    std::memcpy(&err, got.data() + 1, sizeof err);
    error = start_failed(err);
  }
  if (!error.empty()) {
    ::kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return error;
}

}  // namespace

StartResult start_game(const fs::path& exe_in, bool follow) {
  std::error_code ec;
  fs::path exe = fs::absolute(exe_in, ec);
  if (ec) exe = exe_in;
  bool readable = false;
  ExeKind kind = exe_kind(exe, readable);
  if (!readable) return {nullptr, "Could not read the game's executable."};

  std::vector<std::string> argv;
  switch (kind) {
    case ExeKind::Native:
      if (::access(exe.c_str(), X_OK) != 0)
        return {nullptr, "The game's executable cannot be started: it is not marked as executable."};
      argv = {exe.string()};
      break;
    case ExeKind::Windows: {
      std::string wine = find_program("wine");
      if (wine.empty())
        return {nullptr,
                "This game is a Windows program and Wine is not installed: the \"wine\" command was not found."};
      argv = {wine, exe.string()};
      break;
    }
    case ExeKind::Unknown:
      return {nullptr, "The game's executable is neither a program for this system nor a Windows program."};
  }

  const std::string dir = exe.parent_path().string();
  pid_t pid = 0;
  if (follow) {
    std::string error = start_keeper(argv, dir, pid);
    if (!error.empty()) return {nullptr, error};
  } else {
    // A session and process group of its own: the game outlives this
    // program and can be ended with everything it starts.
    int rc = spawn(argv[0].c_str(), argv, dir, -1, pid);
    if (rc != 0) return {nullptr, start_failed(rc)};
  }

  auto state = std::make_shared<Process::State>();
  state->pid = pid;
  state->follow = follow;
  try {
    std::thread(reap, state).detach();
    state->reaper = true;
  } catch (const std::exception&) {
    // Polled by running() instead.
  }
  return {std::make_shared<Process>(state), ""};
}

namespace {

struct ProcInfo {
  pid_t pid;
  pid_t ppid;
  pid_t pgrp;
  char state;
  std::string comm;  // the process name, at most 15 bytes
};

// Every process of the system, from /proc.
std::vector<ProcInfo> list_processes() {
  std::vector<ProcInfo> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end) continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    // "pid (comm) S ppid pgrp ..."; comm may hold spaces and parentheses.
    auto open = line.find('(');
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(line.substr(close + 1));
    ProcInfo p{static_cast<pid_t>(pid), 0, 0, '?', line.substr(open + 1, close - open - 1)};
    if (rest >> p.state >> p.ppid >> p.pgrp) out.push_back(p);
  }
  closedir(d);
  return out;
}

bool gone(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

// True while a process of the group is still alive (zombies count as gone:
// whoever inherited them collects them).
bool group_alive(pid_t pgid) {
  for (const auto& p : list_processes())
    if (p.pgrp == pgid && !gone(p.state)) return true;
  return false;
}

// Every living descendant of `root`, whatever its group, found through the
// parent links.
std::vector<ProcInfo> descendant_infos(pid_t root) {
  std::multimap<pid_t, const ProcInfo*> children;
  auto all = list_processes();
  for (const auto& p : all) children.emplace(p.ppid, &p);
  std::vector<ProcInfo> out;
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    pid_t cur = todo.back();
    todo.pop_back();
    auto [a, b] = children.equal_range(cur);
    for (auto it = a; it != b; ++it) {
      const ProcInfo* c = it->second;
      if (c->pid == root) continue;
      todo.push_back(c->pid);
      if (!gone(c->state)) out.push_back(*c);
    }
  }
  return out;
}

std::vector<pid_t> descendants(pid_t root) {
  std::vector<pid_t> out;
  for (const auto& p : descendant_infos(root)) out.push_back(p.pid);
  return out;
}

// Processes that serve a Wine prefix rather than one program: the server,
// which stays a few seconds after the last program (or for as long as any
// other program of the prefix runs), and the Windows services Wine starts for
// the prefix and ends itself once no program is left.
bool serves_wine_prefix(const std::string& comm) {
  static const std::set<std::string> names = {"wineserver",   "wineserver64", "services.exe",   "winedevice.exe",
                                              "plugplay.exe", "svchost.exe",  "rpcss.exe",      "explorer.exe",
                                              "wineboot.exe", "winemenubuilder"};
  return names.count(comm) > 0;
}

// Freezes the game's group and every descendant before anything is ended:
// a stopped process can no longer fork, move to another group or start a
// session of its own, and its children keep their parent links, so a second
// reading finds what the first one raced with. Answers every descendant seen.
std::vector<pid_t> freeze_tree(pid_t root, pid_t pgid) {
  std::set<pid_t> seen;
  for (int pass = 0; pass < 5; ++pass) {
    ::kill(-pgid, SIGSTOP);
    bool grew = false;
    for (pid_t c : descendants(root))
      if (seen.insert(c).second) {
        ::kill(c, SIGSTOP);
        grew = true;
      }
    if (!grew) break;
  }
  return {seen.begin(), seen.end()};
}

}  // namespace

KillResult end_process_tree(const Process& p, double timeout) {
  auto& s = ProcessAccess::of(p);
  const pid_t pgid = s.pid;  // the game leads its own group
  // Children that moved to a group of their own are found through their
  // parent links, which must be read before the parents die.
  std::vector<pid_t> strays;
  {
    std::lock_guard lk(s.m);
    poll_exit(s);
    if (!s.exited) strays = freeze_tree(s.pid, pgid);
  }
  KillAttempt a;
  if (::kill(-pgid, SIGKILL) == 0)
    a.sent = true;
  else if (errno == EPERM)
    a.denied = true;
  else if (errno != ESRCH)
    a.failed = errno;
  for (pid_t c : strays) {
    if (::kill(c, SIGKILL) == 0)
      a.sent = true;
    else if (errno == EPERM)
      a.denied = true;
  }
  a.denied_message = std::strerror(EPERM);
  a.denied_code = EPERM;
  if (a.failed) a.failed_message = std::strerror(a.failed);
  return kill_outcome(a, timeout, [&] { return p.running() || group_alive(pgid); });
}

bool game_alive(const Process& p) {
  if (!p.running()) return false;
  auto& s = ProcessAccess::of(p);
  if (!s.follow) return true;
  // One reading of /proc is not a snapshot: a child read before its parent
  // exits (process ids wrap, so a child may come first) and adopted by the
  // keeper meanwhile is missed. The keeper lives only while it has children,
  // so an empty reading is checked twice more before the game counts as gone.
  for (int reading = 0; reading < 3; ++reading) {
    if (reading > 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    for (const auto& d : descendant_infos(s.pid))
      if (!serves_wine_prefix(d.comm)) return true;
    if (!p.running()) return false;
  }
  return false;
}

bool end_process(const Process& p, std::string& error) {
  auto& s = ProcessAccess::of(p);
  std::lock_guard lk(s.m);
  poll_exit(s);
  if (s.exited) return true;
  if (::kill(s.pid, SIGKILL) == 0) return true;
  error = std::strerror(errno);
  return false;
}

std::string blocked_reason() {
  return "The system blocked it: the game is running with higher privileges than VYR Library. Close it from the "
         "game itself, or run VYR Library as administrator.";
}

std::string end_failed_reason(int code) {
  return "The system could not end the process (code " + std::to_string(code) + ").";
}

}  // namespace platform
