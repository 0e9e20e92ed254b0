#include "platform/platform.h"
#include "platform/desktop_override.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace platform {

fs::path executable_path() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}

fs::path executable_dir() {
  fs::path exe = executable_path();
  if (exe.empty()) return fs::current_path();
  return exe.parent_path();
}

fs::path temp_dir() {
  std::error_code ec;
  fs::path t = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : t;
}

static fs::path home_dir() {
  const char* h = std::getenv("HOME");
  return h && *h ? fs::path(h) : fs::path();
}

// Reads XDG_DESKTOP_DIR from ~/.config/user-dirs.dirs ("$HOME/Desktop" form).
static fs::path xdg_desktop() {
  if (const char* e = std::getenv("XDG_DESKTOP_DIR"); e && *e) return e;
  fs::path home = home_dir();
  if (home.empty()) return {};
  const char* cfg = std::getenv("XDG_CONFIG_HOME");
  fs::path dirs = (cfg && *cfg ? fs::path(cfg) : home / ".config") / "user-dirs.dirs";
  std::ifstream in(dirs);
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DESKTOP_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.rfind("$HOME", 0) == 0) v = home.string() + v.substr(5);
    return v;
  }
  return {};
}

void set_desktop_dir_override(const fs::path& p) { detail::set_desktop_override(p); }

fs::path desktop_dir() {
  std::error_code ec;
  if (auto o = detail::overridden_desktop()) return *o;
  fs::path x = xdg_desktop();
  if (!x.empty() && fs::is_directory(x, ec)) return x;
  fs::path d = home_dir() / "Desktop";
  if (!home_dir().empty() && fs::is_directory(d, ec)) return d;
  return {};
}

std::string path_identity(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = p;
  fs::path canon = fs::weakly_canonical(abs, ec);
  if (ec) canon = abs.lexically_normal();
  std::string s = canon.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

void hide_path(const fs::path&) {}

double creation_time(const fs::path& p) {
  struct statx sx {};
  if (statx(AT_FDCWD, p.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_CTIME, &sx) == 0) {
    if (sx.stx_mask & STATX_BTIME) return sx.stx_btime.tv_sec + sx.stx_btime.tv_nsec / 1e9;
    if (sx.stx_mask & STATX_CTIME) return sx.stx_ctime.tv_sec + sx.stx_ctime.tv_nsec / 1e9;
  }
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) return st.st_ctim.tv_sec + st.st_ctim.tv_nsec / 1e9;
  return 0;
}

void tune_allocator() {
#ifdef __GLIBC__
  // Two heaps are shared by all threads; requests are short, so the
  // contention costs little.
  mallopt(M_ARENA_MAX, 2);
  // A fixed threshold: glibc otherwise raises it after every large free, so
  // that blocks of many megabytes (a list, a serialised config) end up in
  // the heap and stay there instead of going back to the system.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
#endif
}

void release_free_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void prefault_memory(void* p, std::size_t n) {
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it harmlessly
#endif
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(page - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}

std::int64_t boot_time() {
  // /proc/stat's btime is fixed for the uptime; fall back to now - uptime.
  std::ifstream in("/proc/stat");
  std::string word;
  while (in >> word) {
    if (word == "btime") {
      std::int64_t t = 0;
      if (in >> t) return t;
      break;
    }
  }
  struct timespec up {};
  clock_gettime(CLOCK_BOOTTIME, &up);
  return static_cast<std::int64_t>(std::time(nullptr)) - up.tv_sec;
}

static bool on_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (dir.empty()) continue;
    fs::path cand = fs::path(dir) / name;
    if (::access(cand.c_str(), X_OK) == 0 && !fs::is_directory(cand)) return true;
  }
  return false;
}

bool spawn_detached(const std::vector<std::string>& argv, const std::string& dir) {
  if (argv.empty() || !on_path(argv[0])) return false;
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  // The program blocks SIGINT and SIGTERM in its own threads to handle them
  // in one place; a started helper gets the normal signal state back.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&at, &none);
  posix_spawnattr_setsigdefault(&at, &all);
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &fa, &at, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  if (rc != 0) return false;
  // Reap it in the background so it never lingers as a zombie.
  std::thread([pid] { int st; waitpid(pid, &st, 0); }).detach();
  return true;
}

std::string open_batch_file(const std::string& bat, const std::string& dir) {
  if (!on_path("wine"))
    return "It is a Windows batch file and Wine is not installed here: the \"wine\" command was not found.";
  // Wine's start opens the file the way Windows does: cmd in a new console.
  if (!spawn_detached({"wine", "start", "/unix", bat}, dir)) return "Wine could not be started.";
  return "";
}

bool shell_open(const std::string& target) { return spawn_detached({"xdg-open", target}); }

std::string find_app_browser() {
  for (const char* name : {"msedge", "microsoft-edge", "microsoft-edge-stable", "chromium",
                           "chromium-browser", "google-chrome", "google-chrome-stable"}) {
    if (on_path(name)) return name;
  }
  return {};
}

std::vector<std::string> app_browser_extra_args() {
  if (::geteuid() == 0) return {"--no-sandbox"};
  return {};
}

}  // namespace platform
