// Where the main window opens and how its size and position are remembered
// in the config's "_window" section from one run to the next.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "app/timer.h"
#include "library/json.h"
#include "platform/ui.h"

namespace vyr {

inline constexpr int WINDOW_DEFAULT_W = 1360, WINDOW_DEFAULT_H = 900;
inline constexpr int WINDOW_MIN_W = 1120, WINDOW_MIN_H = 680;
// A minimised window may report a position like -32000: never a real place.
inline constexpr int MINIMISED_POSITION = -10000;
inline constexpr std::chrono::milliseconds GEOMETRY_SAVE_DELAY{1200};

struct WinGeom {
  int w = 0, h = 0;
  std::optional<int> x, y;
  bool operator==(const WinGeom&) const = default;
};

// False when the rectangle misses the desktop entirely; any overlap counts.
// An unknown desktop lets every rectangle pass.
bool on_screen(int x, int y, int w, int h, const std::optional<platform::Rect>& desktop);

// The geometry to open with: the saved size (1360 x 900 for a missing or
// zero member) and the saved position when it is whole numbers on screen.
WinGeom initial_geometry(const json& saved, const std::optional<platform::Rect>& desktop);

// The live geometry of the main window. Events come from the window loop;
// each change schedules one save of "_window" 1.2 s after the last event.
class GeometryTracker {
 public:
  // Starts tracking from the geometry the window opened with.
  void start(const WinGeom& g);
  void resized(int w, int h);
  void moved(int x, int y);
  // Writes a pending save now (the window is going away).
  void flush();
  WinGeom current() const;

 private:
  void schedule();
  void save();
  mutable std::mutex m_;
  WinGeom geom_;
  bool placed_ = false;  // the first position report has been seen
  OneShotTimer timer_;
};

extern GeometryTracker WIN_GEOM;

}  // namespace vyr
