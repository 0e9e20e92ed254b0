// The in-game overlay and the guide window: their state, showing, hiding,
// sizing and fading them, and which game they are about. The windows
// themselves are made by the window host (overlay/windows.h).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "library/record.h"

namespace vyr {

inline constexpr int OVERLAY_OPACITY_MIN = 30, GUIDE_OPACITY_MIN = 25;
inline constexpr int OVERLAY_W_MIN = 360, OVERLAY_W_MAX = 1600, OVERLAY_H_MIN = 300, OVERLAY_H_MAX = 1400;
inline constexpr int GUIDE_W_MIN = 340, GUIDE_W_MAX = 2600, GUIDE_H_MIN = 280, GUIDE_H_MAX = 1600;

struct OverlayState {
  bool shown = false;  // this program last showed it
  int opacity = 86;    // per cent
  int w = 540, h = 720;  // the size last asked for
};

struct GuideState {
  bool shown = false;
  int opacity = 100;
  int w = 560, h = 760;
  bool full = false;  // blown up to the whole screen
  std::optional<std::pair<int, int>> prev;  // the size before that
};

// A record read and written whole under its own lock, which is never held
// while a window is worked on.
template <class T>
class Guarded {
 public:
  T get() const {
    std::lock_guard lk(m_);
    return v_;
  }
  template <class F>
  auto update(F&& f) {
    std::lock_guard lk(m_);
    return f(v_);
  }
  void reset() { update([](T& v) { v = T{}; }); }

 private:
  mutable std::mutex m_;
  T v_{};
};

extern Guarded<OverlayState> OVERLAY;
extern Guarded<GuideState> GUIDE;

// Where the overlay finds the current game list (the API's). Set once at
// start; without it there is no game and the overlay never opens.
void overlay_use_games(std::function<GameListPtr()> games);
GameListPtr overlay_games();

// The game the overlay is about: among the listed games that run and are not
// archived, the one launched last (the first in the list on a tie); -1 when
// none runs.
int overlay_target_index();
int overlay_target_index(const GameList& games);
// The launched process of the target game; 0 when there is none.
int overlay_target_pid();

void overlay_show();
void overlay_hide();
void overlay_toggle();
void overlay_resize(int w, int h);
void overlay_apply_opacity();
void overlay_fit_screen();

void guide_show();
void guide_hide();
void guide_resize(int w, int h);
void guide_full();
void guide_apply_opacity();

// The window alpha (0-255) of an opacity in per cent kept within `floor`..100.
int opacity_alpha(int percent, int floor);

}  // namespace vyr
