// A private desktop for tests of the native window: an X server of its own
// (no fixed display number), a window manager and a session bus, plus
// helpers to look at windows the way a user sees them.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vyr::test {

namespace fs = std::filesystem;

class Desktop {
 public:
  ~Desktop();
  // Starts the X server, openbox and a session bus. Empty on success,
  // otherwise why it could not (a tool that is not installed).
  std::string start();

  std::string display;  // ":N"
  std::string bus;      // the session bus address

  struct Geo {
    int x = 0, y = 0, w = 0, h = 0;
    bool viewable = false;
  };
  // Top-level client windows titled exactly `title`.
  std::vector<unsigned long> windows_titled(const std::string& title);
  std::optional<Geo> geometry(unsigned long win);
  // The user's close button: WM_DELETE_WINDOW to the client.
  void close(unsigned long win);
  void move_resize(unsigned long win, int x, int y, int w, int h);
  // The window's icon as the desktop gets it (_NET_WM_ICON): the first
  // picture's size and its pixels as 0xAARRGGBB, rows top to bottom.
  struct Icon {
    int w = 0, h = 0;
    std::vector<unsigned long> argb;
  };
  std::optional<Icon> icon(unsigned long win);
  // A key grab of the test's own on the root window, as a program holding a
  // global hotkey makes: false when another client holds that combination.
  // `mods` are X modifier masks, `key` a key symbol name ("w", "Escape").
  bool grab_key(unsigned mods, const std::string& key);
  void ungrab_key(unsigned mods, const std::string& key);
  // Whether no other client holds the combination (grabs and lets go).
  bool key_free(unsigned mods, const std::string& key);
  // A 32-bit number property of a window (_NET_WM_WINDOW_OPACITY).
  std::optional<unsigned long> cardinal(unsigned long win, const std::string& property);
  // Runs xdotool on this desktop; true when it succeeded.
  bool xdotool(const std::vector<std::string>& args);
  // Starts another application on this desktop; it ends with the desktop.
  pid_t start_app(const std::vector<std::string>& argv);
  // Distinct colours on a coarse grid over the window's content: a blank
  // window has one or two.
  int colours(unsigned long win);

 private:
  void* dpy_ = nullptr;
  std::vector<pid_t> procs_;
};

// A started program whose first output line says where it serves.
struct Program {
  pid_t pid = -1;
  std::string line;
  ~Program();
  // Starts `argv` with `env` laid over the test's environment; reads the
  // first line of its output (up to 30 s).
  // Its error output goes to `err` when given.
  bool start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const fs::path& err = {});
  int port() const;
  bool alive();
  // Exit code, or -signal; nullopt when it is still running after `seconds`.
  std::optional<int> wait_exit(double seconds);
  // Child processes whose command name starts with `comm`.
  std::vector<pid_t> children(const std::string& comm) const;
  int out_fd = -1;
};

// POSTs to the program on 127.0.0.1:port; the reply body, or nullopt.
std::optional<std::string> post_to(int port, const std::string& path, const std::string& body = "");

// Waits until `pred` holds, polling; false at the deadline.
template <class F>
bool eventually(F pred, double seconds);

// Writes small scripts named like browsers and openers into `dir`; each
// records its name and arguments as a line of `log`.
void fake_openers(const fs::path& dir, const fs::path& log);

}  // namespace vyr::test

#include <chrono>
#include <thread>

namespace vyr::test {
template <class F>
bool eventually(F pred, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}
}  // namespace vyr::test
