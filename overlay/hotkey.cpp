/*
 * Turns the hotkey setting into modifier flags and a key code, and hands the platform listener
 * three callbacks: one supplies the wanted combination, one toggles the overlay, one reports a
 * refusal. A separate polling loop hides the overlay and guide once the foreground process is
 * neither this program nor the game's. Both loops block, so each needs its own thread.
 */
#include "overlay/hotkey.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "library/prefs.h"
#include "library/text.h"
#include "overlay/overlay.h"
#include "overlay/windows.h"
#include "platform/focus.h"

namespace vyr {

namespace {

constexpr const char* DEFAULT_HOTKEY = "alt+w";

// Expects a trimmed, lower-case piece, as parse_hotkey passes. Letters map to their upper-case
// character, so "w" gives 87; an unknown piece gives 0.
unsigned key_code(const std::string& piece) {
  if (piece.size() == 1) {
    char c = piece[0];
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 'A');
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c);
  }
  // At most two digits reach stoi, so it cannot overflow. "f8" gives 119, while "f13" falls
  // through to 0.
  if (piece.size() >= 2 && piece.size() <= 3 && piece[0] == 'f' &&
      piece.find_first_not_of("0123456789", 1) == std::string::npos) {
    int n = std::stoi(piece.substr(1));
    if (n >= 1 && n <= 12) return static_cast<unsigned>(112 + n - 1);
  }
  if (piece == "space") return 32;
  if (piece == "tab") return 9;
  return 0;
}

std::mutex REPORT_LOCK;
platform::HotkeyCombo LAST_REPORTED;

}  // namespace

platform::HotkeyCombo parse_hotkey(std::string_view text) {
  std::string t = to_lower(trim(text));
  if (t.empty()) t = DEFAULT_HOTKEY;
  platform::HotkeyCombo out;
  std::string key;
  size_t start = 0;
  // Letting start equal the size gives "alt+" one last empty piece, which is skipped; the step
  // past plus then ends the loop.
  while (start <= t.size()) {
    size_t plus = t.find('+', start);
    if (plus == std::string::npos) plus = t.size();
    std::string piece = trim(std::string_view(t).substr(start, plus - start));
    start = plus + 1;
    if (piece.empty()) continue;
    if (piece == "ctrl" || piece == "control")
      out.mods |= platform::HOTKEY_CONTROL;
    else if (piece == "alt")
      out.mods |= platform::HOTKEY_ALT;
    else if (piece == "shift")
      out.mods |= platform::HOTKEY_SHIFT;
    else if (piece == "win")
      out.mods |= platform::HOTKEY_WIN;
    else
      key = piece;
  }
  // The last piece that is no modifier wins: "a+b" gives b.
  out.vk = key.empty() ? 0 : key_code(key);
  return out;
}

platform::HotkeyCombo wanted_hotkey() {
  // Without the overlay window the key would do nothing, and other programs
  // would lose it for no purpose.
  if (!OVERLAY_WIN) return {};
  if (!setting_on("overlay")) return {};
  return parse_hotkey(setting_text("overlayHotkey", DEFAULT_HOTKEY));
}

void hotkey_loop() {
  platform::HotkeyHandlers h;
  h.wanted = [] {
    try {
      return wanted_hotkey();
    } catch (const std::exception&) {
      return platform::HotkeyCombo{};
    }
  };
  h.pressed = [] {
    try {
      overlay_toggle();
    } catch (const std::exception&) {
    }
  };
  h.refused = [](const platform::HotkeyCombo& combo) {
    // Said once per combination: the settings keep the user's choice, and
    // the key works as soon as the other program lets it go and the
    // settings are saved again.
    std::lock_guard lk(REPORT_LOCK);
    // Only the latest refusal is remembered, so a combination refused again after a different one
    // is printed again.
    if (combo == LAST_REPORTED) return;
    LAST_REPORTED = combo;
    std::fprintf(stderr,
                 "VYR Library: the overlay hotkey \"%s\" is held by another program; the overlay has no hotkey "
                 "until it is free or another one is chosen.\n",
                 setting_text("overlayHotkey", DEFAULT_HOTKEY).c_str());
    std::fflush(stderr);
  };
  platform::hotkey_listen(h);
}

void hotkey_reregister() { platform::hotkey_rearm(); }

// descends runs only when the plain comparisons fail and a game is known.
bool focus_keeps(int fg, int self, int game, const std::function<bool(int, int)>& descends) {
  if (fg == 0 || fg == self) return true;
  return game != 0 && (fg == game || descends(fg, game));
}

void overlay_focus_watcher(const std::atomic<bool>& stopping) {
  const int self = platform::current_pid();
  while (!stopping) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    try {
      bool overlay = OVERLAY.get().shown, guide = GUIDE.get().shown;
      // Checked first, so no process lookups happen while both windows are hidden.
      if (!overlay && !guide) continue;
      if (focus_keeps(platform::foreground_pid(), self, overlay_target_pid(), platform::process_descends_from))
        continue;
      if (overlay) overlay_hide();
      if (guide) guide_hide();
    } catch (const std::exception&) {
      // The next pass tries again.
    }
  }
}

}  // namespace vyr
