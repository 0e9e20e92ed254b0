#include "app/startup.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "api/handler.h"
#include "api/server.h"
#include "api/shell.h"
#include "app/instance.h"
#include "app/lifecycle.h"
#include "app/tray.h"
#include "app/window.h"
#include "icon/icon.h"
#include "library/base64.h"
#include "library/paths.h"
#include "library/store.h"
#include "overlay/hotkey.h"
#include "overlay/overlay.h"
#include "platform/platform.h"
#include "platform/stop.h"
#include "play/monitor.h"
#include "play/sessions.h"
#include "play/timing.h"
#include "selfupdate/update.h"
#include "social/presence.h"

namespace vyr {

namespace fs = std::filesystem;

namespace {

struct Options {
  fs::path base;
  bool no_window = false;
};

bool parse_args(int argc, char** argv, Options& o) {
  o.base = platform::executable_dir();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--no-window") {
      o.no_window = true;
    } else if (a == "--base" && i + 1 < argc) {
      o.base = argv[++i];
    } else if (a.rfind("--base=", 0) == 0) {
      o.base = a.substr(7);
    } else {
      std::fprintf(stderr, "usage: vyr-library [--base DIR] [--no-window]\n");
      return false;
    }
  }
  std::error_code ec;
  if (!fs::is_directory(o.base, ec)) {
    std::fprintf(stderr, "VYR Library: the base folder %s does not exist\n", o.base.string().c_str());
    return false;
  }
  return true;
}

}  // namespace

int run_app(int argc, char** argv) {
  Options opt;
  if (!parse_args(argc, argv, opt)) return 2;
  init_paths(opt.base);
  // Tests that start this program shorten its play timing, so that a
  // session worth logging takes seconds, not minutes.
  if (const char* t = std::getenv("VYR_PLAY_TIMING")) {
    PlayTiming timing = play_timing();
    if (parse_play_timing(t, timing))
      set_play_timing(timing);
    else  // said aloud: a silently kept default makes short test sessions vanish
      std::fprintf(stderr, "VYR Library: VYR_PLAY_TIMING \"%s\" not understood, the usual timing stays\n", t);
  }

  // 1. One copy per base folder: hand over and leave without touching anything.
  if (focus_existing_instance()) return 0;

  // What the API's window, tray and notification routes reach. Each does
  // nothing while there is no native window (a browser window shows the page).
  install_shell({[] { show_main_window(); }, [](bool on) { tray_set_visible(on); },
                 [](const std::string& title, const std::string& body) { desktop_notify(title, body); }});

  // 2-5. Bind the API and serve before the library is loaded.
  Handler& h = HANDLER;
  h.reset();
  ApiServer server(h);
  static std::atomic<bool> stopping{false};
  // Ctrl+C and the like end the program through its normal way out.
  if (!platform::on_stop_request([&server] {
        stopping = true;
        quit_native_window();
        server.stop();
      }))
    return 1;
  int port = free_port();
  if (!server.bind(port)) {
    std::fprintf(stderr, "VYR Library: no free port between %d and %d\n", PORT_START, PORT_START + PORT_SPAN - 1);
    return 1;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  std::thread server_thread([&] { server.serve(); });

  // 6-9. Files. Sessions that a crash or a kill left open are closed first.
  std::error_code ec;
  h.first_run = !fs::exists(CONFIG_PATH, ec);
  load_config();
  recover_open_sessions(play_timing().min_session);
  load_cache();
  clean_update_temp();

  // 10. The scan runs in the background; the page shows its loading state.
  std::thread([&h] { scan_and_publish(h); }).detach();

  // 11. The icon, drawn once and kept in the base folder.
  {
    std::string png = ensure_icon();
    std::lock_guard lk(h.lock);
    h.icon_png = png;
    h.favicon = "data:image/png;base64," + base64_encode(png);
  }

  // 12. Long-running loops.
  std::thread([&h] { library_watcher(h, stopping); }).detach();
  std::thread([] { presence_heartbeat_loop(); }).detach();
  overlay_use_games([&h] { return h.games(); });
  std::thread(hotkey_loop).detach();
  std::thread([] { overlay_focus_watcher(stopping); }).detach();
  // Quitting from the tray tells friends the user went offline first.
  on_tray_quit([] { presence_go_offline(); });

  std::printf("VYR Library %s serving %s at %s\n", APP_VERSION, BASE_DIR.string().c_str(), url.c_str());
  std::fflush(stdout);


  // 13. The window.
  if (!opt.no_window) {
    if (run_native_window(url)) {
      server.stop();
    } else {
      set_fallback_url(url);
      std::thread([&h, &server] { watchdog(h, server); }).detach();
      open_edge(url);
    }
  }
  server_thread.join();
  stopping = true;
  // Games that still run keep running; their sessions so far are saved.
  close_running_sessions();
  // The file alone then holds every edit, for a copy or an older version.
  fold_config_journal();
  return 0;
}

}  // namespace vyr
