/*
 * Chooses the geometry the main window opens with and turns its stream of size and position events
 * into few config writes. start() takes the opening geometry and must come before the first event,
 * since it decides whether the first position report counts. Events update the geometry under m_
 * and re-arm the timer, which later calls save().
 */
#include "app/geometry.h"

#include "library/store.h"

namespace vyr {

GeometryTracker WIN_GEOM;

// Edges that only touch do not overlap: on a desktop with x = 0 and w = 1920, a window at x = 1920
// is off screen, one at 1919 is on it.
bool on_screen(int x, int y, int w, int h, const std::optional<platform::Rect>& desktop) {
  if (!desktop) return true;
  const auto& d = *desktop;
  return !(x + w <= d.x || x >= d.x + d.w || y + h <= d.y || y >= d.y + d.h);
}

// A value such as 100.5 gives nothing instead of being rounded. Negative numbers pass, as a
// desktop may extend left of zero.
static std::optional<int> whole(const json& saved, const char* key) {
  auto it = saved.find(key);
  if (it == saved.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int>();
}

WinGeom initial_geometry(const json& saved, const std::optional<platform::Rect>& desktop) {
  WinGeom g{WINDOW_DEFAULT_W, WINDOW_DEFAULT_H, std::nullopt, std::nullopt};
  if (!saved.is_object()) return g;
  auto size = [&](const char* key, int fallback) {
    auto it = saved.find(key);
    if (it == saved.end() || !it->is_number()) return fallback;
    double v = it->get<double>();
    // The range is tested before the cast, because converting a double that does not fit an int is
    // undefined. 1360.7 becomes 1360, while 0 gives the fallback.
    return v >= 1 && v <= 100000 ? static_cast<int>(v) : fallback;
  };
  g.w = size("w", WINDOW_DEFAULT_W);
  g.h = size("h", WINDOW_DEFAULT_H);
  auto x = whole(saved, "x"), y = whole(saved, "y");
  if (x && y && on_screen(*x, *y, g.w, g.h, desktop)) {
    g.x = x;
    g.y = y;
  }
  return g;
}

void GeometryTracker::start(const WinGeom& g) {
  std::lock_guard lk(m_);
  geom_ = g;
  placed_ = g.x.has_value();
}

void GeometryTracker::resized(int w, int h) {
  {
    std::lock_guard lk(m_);
    // An unchanged size returns before schedule(), so repeated reports do not postpone a pending
    // save.
    if (geom_.w == w && geom_.h == h) return;
    geom_.w = w;
    geom_.h = h;
  }
  schedule();
}

void GeometryTracker::moved(int x, int y) {
  // This comes before placed_ is touched, so a minimised report does not use up the first
  // placement.
  if (x <= MINIMISED_POSITION || y <= MINIMISED_POSITION) return;
  {
    std::lock_guard lk(m_);
    // The desktop's own placement of a window opened without a position is
    // not a move by the user.
    if (!placed_) {
      placed_ = true;
      return;
    }
    if (geom_.x == x && geom_.y == y) return;
    geom_.x = x;
    geom_.y = y;
  }
  schedule();
}

WinGeom GeometryTracker::current() const {
  std::lock_guard lk(m_);
  return geom_;
}

void GeometryTracker::schedule() {
  // Events at 0, 500 and 900 ms lead to one save, at 2100 ms.
  timer_.schedule(GEOMETRY_SAVE_DELAY, [this] { save(); });
}

void GeometryTracker::flush() { timer_.flush(); }

void GeometryTracker::save() {
  // Working on a copy means m_ is already free when CONFIG_LOCK is taken, so the two are not held
  // together.
  WinGeom g = current();
  if (g.w == 0 || g.h == 0) return;
  json rec = {{"w", g.w}, {"h", g.h}};
  if (g.x && g.y) {
    rec["x"] = *g.x;
    rec["y"] = *g.y;
  }
  std::lock_guard lk(CONFIG_LOCK);
  if (!CONFIG.is_object()) return;
  CONFIG["_window"] = rec;
  save_config();
}

}  // namespace vyr
