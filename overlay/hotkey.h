// The global hotkey that toggles the overlay, and the watcher that hides the
// overlay and the guide when the user turns to another application.
#pragma once

#include <atomic>
#include <functional>
#include <string_view>

#include "platform/hotkey.h"

namespace vyr {

// "alt+w", "Ctrl+Shift+G", "f8" → modifier flags and virtual-key code. Empty
// text means "alt+w"; a key that is not a letter, digit, F1-F12, space or tab
// (or no key at all) gives code 0: no hotkey.
platform::HotkeyCombo parse_hotkey(std::string_view text);

// The combination the settings ask for now: none while the overlay is off
// or there is no overlay window.
platform::HotkeyCombo wanted_hotkey();

// The hotkey thread's body: holds the wanted combination and toggles the
// overlay on each press, until the display goes away. A combination that
// another program holds is reported once on the error output.
void hotkey_loop();
// Makes the hotkey thread read the settings again (after they changed, or
// once the overlay window exists). Does nothing before that thread runs.
void hotkey_reregister();

// Whether the overlay and guide stay up with process `fg` in front: this
// program, the game or one of the game's descendants. 0 (nothing in front,
// or unknown) keeps them too.
bool focus_keeps(int fg, int self, int game, const std::function<bool(int, int)>& descends);

// The focus watcher's body: every 0.4 s while the overlay or the guide is
// shown, hides both when focus_keeps says no. Ends when `stopping` is set.
void overlay_focus_watcher(const std::atomic<bool>& stopping);

}  // namespace vyr
