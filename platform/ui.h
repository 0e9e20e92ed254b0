// The desktop user interface: one window loop on the thread that starts it,
// top-level windows that each host a web view, and the file choosers the
// main page can ask for. Each OS has one implementation (ui_linux.cpp,
// window_linux.cpp; later the Windows ones).
//
// Threads: ui_start, ui_run and window_create belong to the loop thread.
// Every other call may come from any thread: it is handed to the loop and
// not waited for, so no toolkit call ever runs on an HTTP or timer thread.
// Event callbacks run on the loop thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace platform {

namespace fs = std::filesystem;

struct UiOptions {
  std::string app_name;    // shown by the desktop for the program
  std::string icon_png;    // default icon of every window; empty for none
  fs::path data_dir;       // the web views' persistent storage and cache
};

// Starts the windowing layer. False when it cannot run here (no display,
// toolkit missing); the caller then shows the page another way. Once only.
bool ui_start(const UiOptions& opts);
// Runs the window loop until ui_quit() or until a window created with
// `ends_loop` is destroyed.
void ui_run();
// Ends the loop (and with it every window). Any thread; harmless when the
// loop is not running.
void ui_quit();
// Runs `fn` on the loop thread: at once when called there, otherwise at the
// loop's next turn. Dropped (answering false) once the loop has ended or
// when the windowing layer never started.
bool ui_post(std::function<void()> fn);
// Runs `fn` on the loop thread and waits up to `timeout` seconds for it to
// finish. False when it did not run in time (it may still run later, so `fn`
// must own whatever it writes to) or when there is no loop.
bool ui_call(std::function<void()> fn, double timeout);
bool ui_running();

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};
// The bounding box of every connected monitor; nullopt when unknown.
// Loop thread.
std::optional<Rect> virtual_desktop();
// The primary monitor's rectangle; nullopt when unknown. Loop thread.
std::optional<Rect> primary_screen();

using WindowId = int;  // 0: no window

struct WindowSpec {
  std::string title;
  std::string url;
  int width = 0, height = 0;
  std::optional<int> x, y;         // outer top-left corner; the desktop places it when absent
  int min_width = 0, min_height = 0;
  bool resizable = true;
  bool frameless = false;
  bool on_top = false;
  bool hidden = false;
  std::string background = "#000000";
  // Pages in this window may navigate only within this origin
  // ("http://127.0.0.1:8737"); anything else opens in the default browser.
  std::string origin;
  // Gives this window's page the global `hostApi` with pick_folder() and
  // pick_zip(), for pages of `origin` only.
  bool bridge = false;
  // Destroying this window ends the loop.
  bool ends_loop = false;
};

struct WindowEvents {
  std::function<void(int w, int h)> resized;
  std::function<void(int x, int y)> moved;  // outer top-left corner
  std::function<void()> shown;
  // Asked when the user closes the window; false vetoes the close.
  std::function<bool()> closing;
};

// Creates a window and starts loading its URL. 0 on failure. Loop thread.
WindowId window_create(const WindowSpec& spec, WindowEvents events = {});

// Window operations. False only when the window does not exist (or the loop
// is not running); the operation itself happens on the loop thread.
bool window_show(WindowId id);
bool window_hide(WindowId id);
// Shows, restores from minimised and raises the window.
bool window_present(WindowId id);
bool window_destroy(WindowId id);
bool window_move(WindowId id, int x, int y);
bool window_resize(WindowId id, int w, int h);
// Moves and sizes the window to cover one monitor exactly: the monitor that
// holds the point `near` (desktop coordinates) when given, else the one the
// window is on (the primary monitor for a window on none).
bool window_fit_monitor(WindowId id, std::optional<std::pair<int, int>> near);
bool window_set_opacity(WindowId id, double opacity);  // 0..1
bool window_load_url(WindowId id, const std::string& url);
// Runs a script in the window's page. `done`, when given, gets the result as
// JSON text (nullopt when the script failed or the window went away), on
// the loop thread.
bool window_run_script(WindowId id, const std::string& script,
                       std::function<void(std::optional<std::string>)> done = {});

}  // namespace platform
