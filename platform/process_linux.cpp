#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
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

extern char** environ;

namespace platform {

struct Process::State {
  pid_t pid = 0;
  std::mutex m;
  std::condition_variable cv;
  bool exited = false;
  bool reaper = false;  // a thread waits for the exit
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

StartResult start_game(const fs::path& exe_in) {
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

  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  std::string dir = exe.parent_path().string();
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  // Only the standard streams go to the game.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  // A session and process group of its own: the game outlives this program
  // and can be ended with everything it starts. Signals this program ignores
  // (SIGPIPE) are not passed on.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&at, &all);
  posix_spawnattr_setsigmask(&at, &none);
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &fa, &at, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  if (rc != 0) return {nullptr, std::string("Could not start the game: ") + std::strerror(rc) + "."};

  auto state = std::make_shared<Process::State>();
  state->pid = pid;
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
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    ProcInfo p{static_cast<pid_t>(pid), 0, 0, '?'};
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
std::vector<pid_t> descendants(pid_t root) {
  std::multimap<pid_t, const ProcInfo*> children;
  auto all = list_processes();
  for (const auto& p : all) children.emplace(p.ppid, &p);
  std::vector<pid_t> out, todo{root};
  while (!todo.empty()) {
    pid_t cur = todo.back();
    todo.pop_back();
    auto [a, b] = children.equal_range(cur);
    for (auto it = a; it != b; ++it) {
      const ProcInfo* c = it->second;
      if (c->pid == root) continue;
      todo.push_back(c->pid);
      if (!gone(c->state)) out.push_back(c->pid);
    }
  }
  return out;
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
  bool sent = false, denied = false;
  int failed = 0;
  if (::kill(-pgid, SIGKILL) == 0)
    sent = true;
  else if (errno == EPERM)
    denied = true;
  else if (errno != ESRCH)
    failed = errno;
  for (pid_t c : strays) {
    if (::kill(c, SIGKILL) == 0)
      sent = true;
    else if (errno == EPERM)
      denied = true;
  }

  KillResult r;
  if (denied) {
    r.outcome = KillOutcome::Denied;
    r.message = std::strerror(EPERM);
    r.code = EPERM;
    return r;
  }
  if (!sent) {
    r.outcome = failed ? KillOutcome::Failed : KillOutcome::NotFound;
    if (failed) {
      r.message = std::strerror(failed);
      r.code = failed;
    }
    return r;
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  while (true) {
    if (!p.running() && !group_alive(pgid)) {
      r.outcome = KillOutcome::Ended;
      return r;
    }
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  r.outcome = KillOutcome::TimedOut;
  return r;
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
