// The overlay and guide windows. The window host creates both hidden at
// start; the overlay code shows, moves, sizes and fades them through
// platform/ui.h. An id of 0 means the window is absent (its creation failed,
// or there is no native window), and every operation on it then does nothing.
#pragma once

#include <atomic>

#include "platform/ui.h"

namespace vyr {

inline constexpr const char* OVERLAY_TITLE = "VYR Overlay";
inline constexpr const char* GUIDE_TITLE = "VYR Guide";
// The guide's size at every start.
inline constexpr int GUIDE_START_W = 560, GUIDE_START_H = 760;
// The overlay's size where the primary screen cannot be measured.
inline constexpr int SCREEN_FALLBACK_W = 1920, SCREEN_FALLBACK_H = 1080;

extern std::atomic<platform::WindowId> OVERLAY_WIN;
extern std::atomic<platform::WindowId> GUIDE_WIN;

}  // namespace vyr
