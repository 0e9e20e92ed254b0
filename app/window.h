// The window that shows the page: a native window where one can run, else a
// Chromium-family app window (or the default browser).
#pragma once

#include <string>

namespace vyr {

// Shows the native window and runs its loop; answers whether it ran.
bool run_native_window(const std::string& url);

// Opens the page in an app-mode browser window, or the default browser.
void open_edge(const std::string& url);

// A Chromium-family browser with an app mode, or "".
std::string find_edge();

// Brings the window forward; without the native window, opens the page again.
void show_main_window();

// The page URL a later show_main_window() opens in browser mode.
void set_fallback_url(const std::string& url);

}  // namespace vyr
