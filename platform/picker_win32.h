// Shared by the Windows implementation files of platform/ (not part of the
// platform interface): the file choosers a native window offers its page.
#pragma once

#include "platform/util_win32.h"

#include <string>

namespace platform::win {

// Asks the user for a folder, or for a zip file, with the system's chooser
// owned by `owner` (may be null); the full path in UTF-8, or "" when
// cancelled or failing. Blocks the calling thread, which runs the chooser's
// own message loop.
std::string pick_path(HWND owner, bool folder);

}  // namespace platform::win
