// The web browser itself, for when the desktop's opener cannot be used.
#pragma once

#include <string>

namespace platform {

// Asks the user's default web browser to open a web address, passing it as
// one argument of a directly started process. False when none could start.
bool open_in_browser(const std::string& url);

}  // namespace platform
