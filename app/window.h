// The window that shows the page: a native window where one can run, else a
// Chromium-family app window (or the default browser).
#pragma once

#include <string>

#include "platform/ui.h"

namespace vyr {

// Shows the native window and runs its loop; answers whether it ran.
bool run_native_window(const std::string& url);

// Opens the page in an app-mode browser window, or the default browser.
void open_edge(const std::string& url);

// A Chromium-family browser with an app mode, or "".
std::string find_edge();

// Brings the window forward (from the tray or minimised); without the native
// window, opens the page again. Any thread.
bool show_main_window();

// The page URL a later show_main_window() opens in browser mode.
void set_fallback_url(const std::string& url);

// Closes the main window (and with it the window loop) without asking the
// tray. Any thread.
void close_main_window();

// Ends the window loop with every window (the program is stopping). Any thread.
void quit_native_window();

// The main window's closing handler: true lets the close go ahead; false
// means the window was hidden to the tray instead.
bool _main_window_closing();

// The main native window (0 while there is none).
platform::WindowId main_window();

}  // namespace vyr
