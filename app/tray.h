// The tray icon (open the window, quit) and desktop notifications, which
// exist only together with the native window.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace vyr {

struct TrayState {
  std::atomic<bool> started{false};  // _start_tray made the icon
  std::atomic<bool> hosted{false};   // a notification area shows it
  std::atomic<bool> quit{false};     // Quit was chosen: closing goes ahead
};
extern TrayState TRAY;

inline constexpr size_t NOTIFY_TITLE_MAX = 63;
inline constexpr size_t NOTIFY_TEXT_MAX = 255;
inline constexpr int NOTIFY_TIMEOUT_MS = 6000;

// The two settings, read live from the config; off when unreadable.
bool _tray_enabled();
bool _desktop_notify_enabled();

// Creates the icon once, on the window loop; visible when either setting is
// on. Later calls do nothing.
void _start_tray();
// True when the icon exists and a notification area shows it, so that a
// window hidden to the tray can be found again.
bool tray_exists();
// Any thread; nothing before the icon exists.
void tray_set_visible(bool on);
// The title ("VYR Library" when empty) and text as a notification shows
// them, cut to 63 and 255 characters.
std::pair<std::string, std::string> notification_text(const std::string& title, const std::string& text);
// Any thread; nothing before the icon exists. Shows the icon too, as the
// notification's anchor.
void desktop_notify(const std::string& title, const std::string& text);

// Work that must run when the user quits from the tray, before the windows
// close (on a background thread, so the window stays responsive meanwhile).
void on_tray_quit(std::function<void()> task);
// The tray's Quit: runs those tasks, removes the icon, closes every window
// and so ends the window loop.
void tray_quit();

}  // namespace vyr
