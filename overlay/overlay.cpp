/*
 * Keeps the overlay's and guide's state and applies it to their windows. Showing either needs an
 * existing window and a running, unarchived game from the list supplied through overlay_use_games.
 * State lives in guarded records whose locks are released before the window calls, while window
 * ids are read once into a local and tested for zero. Opacity is applied before a window appears
 * and again shortly after, on a delayed thread.
 */
#include "overlay/overlay.h"

#include <algorithm>
#include <chrono>
#include <shared_mutex>
#include <thread>

#include "overlay/windows.h"
#include "platform/focus.h"
#include "platform/ui.h"
#include "play/running.h"

namespace vyr {

Guarded<OverlayState> OVERLAY;
Guarded<GuideState> GUIDE;

namespace {

std::mutex GAMES_LOCK;
std::function<GameListPtr()> GAMES;

// Makes a page reload its data at once: it was just shown.
const char* const REFRESH_SCRIPT = "window.__refresh && window.__refresh()";

// Runs `fn` once after `seconds` on a short-lived thread of its own.
void after(double seconds, void (*fn)()) {
  // fn is a plain function and seconds a copy, so the detached thread depends on nothing of the
  // caller's.
  try {
    std::thread([seconds, fn] {
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      fn();
    }).detach();
  } catch (const std::exception&) {
    // No thread: the window keeps what it was given already.
  }
}

}  // namespace

void overlay_use_games(std::function<GameListPtr()> games) {
  std::lock_guard lk(GAMES_LOCK);
  GAMES = std::move(games);
}

GameListPtr overlay_games() {
  // Copied out so that the callback runs without GAMES_LOCK held; a null result becomes an empty
  // list, so callers can dereference it.
  std::function<GameListPtr()> games;
  {
    std::lock_guard lk(GAMES_LOCK);
    games = GAMES;
  }
  GameListPtr list = games ? games() : nullptr;
  return list ? list : std::make_shared<const GameList>();
}

int overlay_target_index(const GameList& games) {
  const std::set<std::string> running = running_keys();
  if (running.empty()) return -1;
  std::shared_lock rl(RECORDS_LOCK);
  int best = -1;
  double best_played = 0;
  for (size_t i = 0; i < games.size(); ++i) {
    const GameRecord& g = *games[i];
    if (g.archived || !running.count(g.key)) continue;
    // The first match is taken even with played at 0, and the strict comparison keeps the earlier
    // on a tie: 100, 250, 250 picks the second.
    if (best < 0 || g.played > best_played) {
      best = static_cast<int>(i);
      best_played = g.played;
    }
  }
  return best;
}

int overlay_target_index() { return overlay_target_index(*overlay_games()); }

int overlay_target_pid() {
  GameListPtr games = overlay_games();
  int i = overlay_target_index(*games);
  if (i < 0) return 0;
  std::string key;
  {
    // The index belongs to this list snapshot. The key is copied so that RECORDS_LOCK is free
    // before running_proc, which may find the game already ended.
    std::shared_lock rl(RECORDS_LOCK);
    key = (*games)[static_cast<size_t>(i)]->key;
  }
  platform::ProcessPtr proc = running_proc(key);
  return proc ? proc->pid() : 0;
}

// Clamped before scaling, and the division truncates: 86 gives 219, and 10 with a floor of 30
// gives 76.
int opacity_alpha(int percent, int floor) { return 255 * std::clamp(percent, floor, 100) / 100; }

void overlay_show() {
  const platform::WindowId id = OVERLAY_WIN;
  if (!id || overlay_target_index() < 0) return;
  // Placed and faded before it appears, so it never flashes opaque or in
  // its old place; fitted and faded again once it is surely on screen.
  overlay_fit_screen();
  overlay_apply_opacity();
  platform::window_present(id);
  OVERLAY.update([](OverlayState& o) { o.shown = true; });
  platform::window_run_script(id, REFRESH_SCRIPT);
  after(0.2, [] {
    overlay_fit_screen();
    overlay_apply_opacity();
  });
}

void overlay_hide() {
  // Cleared even without a window, and before hiding, so the focus watcher stops acting on it.
  OVERLAY.update([](OverlayState& o) { o.shown = false; });
  if (platform::WindowId id = OVERLAY_WIN) platform::window_hide(id);
}

void overlay_toggle() {
  if (OVERLAY.get().shown)
    overlay_hide();
  else
    overlay_show();
}

void overlay_resize(int w, int h) {
  const platform::WindowId id = OVERLAY_WIN;
  if (!id) return;
  w = std::clamp(w, OVERLAY_W_MIN, OVERLAY_W_MAX);
  h = std::clamp(h, OVERLAY_H_MIN, OVERLAY_H_MAX);
  platform::window_resize(id, w, h);
  // Records the clamped request, not a measured size: 200 by 2000 is kept as 360 by 1400.
  OVERLAY.update([&](OverlayState& o) {
    o.w = w;
    o.h = h;
  });
}

void overlay_apply_opacity() {
  if (platform::WindowId id = OVERLAY_WIN)
    platform::window_set_opacity(id, opacity_alpha(OVERLAY.get().opacity, OVERLAY_OPACITY_MIN) / 255.0);
}

// Covers the monitor the game is on: the one under the game's window in
// front (or its topmost window), else the one the overlay is on.
void overlay_fit_screen() {
  const platform::WindowId id = OVERLAY_WIN;
  if (!id) return;
  // Stays empty without a target game, leaving window_fit_monitor to choose.
  std::optional<std::pair<int, int>> near;
  if (int game = overlay_target_pid())
    near = platform::window_centre_of([game](int pid) { return platform::process_descends_from(pid, game); });
  platform::window_fit_monitor(id, near);
}

void guide_show() {
  const platform::WindowId id = GUIDE_WIN;
  if (!id || overlay_target_index() < 0) return;
  guide_apply_opacity();
  platform::window_present(id);
  GUIDE.update([](GuideState& g) { g.shown = true; });
  platform::window_run_script(id, REFRESH_SCRIPT);
  after(0.2, guide_apply_opacity);
}

void guide_hide() {
  GUIDE.update([](GuideState& g) { g.shown = false; });
  if (platform::WindowId id = GUIDE_WIN) platform::window_hide(id);
}

void guide_resize(int w, int h) {
  const platform::WindowId id = GUIDE_WIN;
  if (!id) return;
  w = std::clamp(w, GUIDE_W_MIN, GUIDE_W_MAX);
  h = std::clamp(h, GUIDE_H_MIN, GUIDE_H_MAX);
  platform::window_resize(id, w, h);
  GUIDE.update([&](GuideState& g) {
    g.w = w;
    g.h = h;
    // A manual size ends full mode, so the next guide_full enlarges again and remembers this size.
    g.full = false;
  });
}

void guide_full() {
  const platform::WindowId id = GUIDE_WIN;
  if (!id) return;
  if (!GUIDE.get().full) {
    // The primary screen, as the window loop sees it.
    auto screen = std::make_shared<std::optional<platform::Rect>>();
    // The shared pointer keeps the result's storage alive should the call run after the two-second
    // wait; on a timeout asked is false and the result is not read.
    bool asked = platform::ui_call([screen] { *screen = platform::primary_screen(); }, 2.0);
    int sw = asked && *screen && (*screen)->w > 0 ? (*screen)->w : SCREEN_FALLBACK_W;
    int sh = asked && *screen && (*screen)->h > 0 ? (*screen)->h : SCREEN_FALLBACK_H;
    GUIDE.update([&](GuideState& g) {
      // Saved before being overwritten, for the next call to restore. The screen size skips the
      // guide's usual limits.
      g.prev = std::pair{g.w, g.h};
      g.w = sw;
      g.h = sh;
      g.full = true;
    });
    platform::window_move(id, 0, 0);
    platform::window_resize(id, sw, sh);
  } else {
    auto [w, h] = GUIDE.update([](GuideState& g) {
      auto size = g.prev.value_or(std::pair{GUIDE_START_W, GUIDE_START_H});
      g.w = size.first;
      g.h = size.second;
      g.full = false;
      return size;
    });
    platform::window_resize(id, w, h);
  }
  after(0.12, guide_apply_opacity);
}

void guide_apply_opacity() {
  if (platform::WindowId id = GUIDE_WIN)
    platform::window_set_opacity(id, opacity_alpha(GUIDE.get().opacity, GUIDE_OPACITY_MIN) / 255.0);
}

}  // namespace vyr
