// What is in front on the desktop, and where a program's windows are: what
// the overlay needs to follow the game it covers.
#pragma once

#include <functional>
#include <optional>
#include <utility>

namespace platform {

// This program's own process id.
int current_pid();

// The process that owns the window in front; 0 when no window is in front
// or its process cannot be told.
int foreground_pid();

// The centre of a window whose process satisfies `owns`, in desktop
// coordinates: the window in front when it qualifies, else the topmost one
// that does; nullopt when there is none.
std::optional<std::pair<int, int>> window_centre_of(const std::function<bool(int pid)>& owns);

// True when `pid` is `ancestor` itself or one of its descendants. False when
// either is 0 or the chain of parents cannot be read.
bool process_descends_from(int pid, int ancestor);

}  // namespace platform
