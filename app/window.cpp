/*
 * Runs the page in a native window with its overlay, guide, tray and watchdog, or hands it to a
 * browser. run_native_window blocks in the UI loop: it creates the main window first, then the two
 * hidden side windows, and clears their ids once the loop ends. The close handler and
 * show_main_window find the main window through one atomic id, where 0 means there is none. In
 * browser mode that id stays 0 and show_main_window opens the stored URL again.
 */
#include "app/window.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "api/handler.h"
#include "app/geometry.h"
#include "app/lifecycle.h"
#include "app/tray.h"
#include "library/paths.h"
#include "library/store.h"
#include "overlay/hotkey.h"
#include "overlay/windows.h"
#include "platform/platform.h"

namespace vyr {

namespace {
// Guards WINDOW_URL only; WINDOW_WIN is atomic and is read without it.
std::mutex WINDOW_LOCK;
std::string WINDOW_URL;  // set only in browser mode
std::atomic<platform::WindowId> WINDOW_WIN{0};

// "http://127.0.0.1:8737" of the page URL.
std::string origin_of(const std::string& url) {
  auto scheme = url.find("://");
  auto end = scheme == std::string::npos ? std::string::npos : url.find('/', scheme + 3);
  return url.substr(0, end);
}

// Returns a copy, so the caller works on it without CONFIG_LOCK; a missing or malformed entry
// gives an empty object.
json saved_window() {
  std::lock_guard lk(CONFIG_LOCK);
  if (!CONFIG.is_object()) return json::object();
  auto it = CONFIG.find("_window");
  return it != CONFIG.end() && it->is_object() ? *it : json::object();
}

// The renderer watchdog: reloads the page when it has stopped pinging for
// two checks in a row (its renderer hung or died unnoticed).
class RendererWatchdog {
 public:
  RendererWatchdog(platform::WindowId win, std::string url)
      : worker_([this, win, url = std::move(url)] { loop(win, url); }) {}
  ~RendererWatchdog() {
    {
      std::lock_guard lk(m_);
      stop_ = true;
    }
    cv_.notify_all();
    worker_.join();
  }

 private:
  void loop(platform::WindowId win, const std::string& url) {
    PingWatch watch;
    std::unique_lock lk(m_);
    // A timeout with stop_ unset runs one check; a stop request wakes the wait at once. m_ is held
    // during the check, so the destructor waits for a reload in progress.
    while (!cv_.wait_for(lk, std::chrono::seconds(PingWatch::PERIOD_S), [this] { return stop_; })) {
      double silence;
      {
        std::lock_guard hl(HANDLER.lock);
        silence = now_seconds() - HANDLER.last_ping;
      }
      if (!watch.check(silence)) continue;
      if (!platform::window_load_url(win, url)) platform::window_run_script(win, "location.reload()");
      // Restarts the silence count, so the reloading page gets time to send its first ping.
      std::lock_guard hl(HANDLER.lock);
      HANDLER.last_ping = now_seconds();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  // Declared last, because the thread starts in the constructor and uses the members above.
  std::thread worker_;
};

platform::WindowSpec page_window(const std::string& title, const std::string& url, const std::string& origin) {
  platform::WindowSpec s;
  s.title = title;
  s.url = url;
  s.origin = origin;
  return s;
}
}  // namespace

platform::WindowId main_window() { return WINDOW_WIN; }

// Hides the window only if the user can get it back: a quit under way, a disabled tray, a missing
// icon or a failed hide all let the close proceed.
bool _main_window_closing() {
  if (TRAY.quit || !_tray_enabled() || !tray_exists()) return true;
  if (!platform::window_hide(WINDOW_WIN)) return true;
  tray_set_visible(true);
  return false;
}

bool run_native_window(const std::string& url) {
  platform::UiOptions ui;
  ui.app_name = "VYR Library";
  {
    std::lock_guard lk(HANDLER.lock);
    ui.icon_png = HANDLER.icon_png;
  }
  ui.data_dir = platform::temp_dir() / WEBVIEW_MARKER;
  if (!platform::ui_start(ui)) return false;

  const std::string origin = origin_of(url);
  WinGeom geom = initial_geometry(saved_window(), platform::virtual_desktop());
  platform::WindowSpec main = page_window("VYR Library", url, origin);
  main.width = geom.w;
  main.height = geom.h;
  main.x = geom.x;
  main.y = geom.y;
  main.min_width = WINDOW_MIN_W;
  main.min_height = WINDOW_MIN_H;
  main.background = "#0a0a0f";
  main.bridge = true;
  main.ends_loop = true;
  platform::WindowEvents events;
  events.resized = [](int w, int h) { WIN_GEOM.resized(w, h); };
  events.moved = [](int x, int y) { WIN_GEOM.moved(x, y); };
  // The tray may not have been ready before the window first showed.
  events.shown = [] { _start_tray(); };
  events.closing = [] { return _main_window_closing(); };
  // Comes before window_create, so events sent during creation already find the starting geometry.
  WIN_GEOM.start(geom);
  platform::WindowId win = platform::window_create(main, events);
  if (!win) return false;
  WINDOW_WIN = win;

  // The overlay and the guide wait hidden, frameless and above other windows.
  auto side_window = [&](const char* title, const std::string& page, int w, int h, const char* background) {
    // The page name is appended directly, so the URL must end in a slash.
    platform::WindowSpec s = page_window(title, url + page, origin);
    s.width = w;
    s.height = h;
    s.frameless = true;
    s.on_top = true;
    s.hidden = true;
    s.background = background;
    return s;
  };
  auto screen = platform::primary_screen();
  platform::WindowSpec overlay =
      side_window(OVERLAY_TITLE, "overlay", screen && screen->w > 0 ? screen->w : SCREEN_FALLBACK_W,
                  screen && screen->h > 0 ? screen->h : SCREEN_FALLBACK_H, "#0a0b12");
  overlay.x = 0;
  overlay.y = 0;
  overlay.resizable = false;
  OVERLAY_WIN = platform::window_create(overlay);
  GUIDE_WIN = platform::window_create(side_window(GUIDE_TITLE, "guidewin", GUIDE_START_W, GUIDE_START_H, "#101119"));
  // The hotkey is held only while there is an overlay to show.
  hotkey_reregister();

  _start_tray();
  {
    // The inner scope joins the watchdog thread before the window ids are cleared.
    RendererWatchdog watchdog(win, url);
    platform::ui_run();
  }
  // The ids are zeroed before hotkey_reregister, which then finds no overlay to hold the hotkey
  // for.
  WINDOW_WIN = 0;
  OVERLAY_WIN = 0;
  GUIDE_WIN = 0;
  hotkey_reregister();
  // A move or resize just before closing is not lost.
  WIN_GEOM.flush();
  return true;
}

std::string find_edge() { return platform::find_app_browser(); }

void open_edge(const std::string& url) {
  std::string browser = find_edge();
  if (!browser.empty()) {
    std::string profile = (platform::temp_dir() / EDGE_PROFILE_MARKER).string();
    std::vector<std::string> argv = {browser, "--app=" + url, "--user-data-dir=" + profile, "--window-size=1360,900",
                                     "--window-position=80,50", "--no-first-run", "--no-default-browser-check"};
    for (auto& a : platform::app_browser_extra_args()) argv.push_back(a);
    // With no browser found, or one that fails to start, control falls through to the system's
    // default handler.
    if (platform::spawn_detached(argv)) return;
  }
  platform::shell_open(url);
}

void set_fallback_url(const std::string& url) {
  std::lock_guard lk(WINDOW_LOCK);
  WINDOW_URL = url;
}

bool show_main_window() {
  if (platform::window_present(WINDOW_WIN)) return true;
  std::string url;
  {
    std::lock_guard lk(WINDOW_LOCK);
    // Copied out so that the browser is launched without holding the lock.
    url = WINDOW_URL;
  }
  if (url.empty()) return false;
  open_edge(url);
  return true;
}

void close_main_window() { platform::window_destroy(WINDOW_WIN); }

void quit_native_window() { platform::ui_quit(); }

}  // namespace vyr
