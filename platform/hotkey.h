// One global hotkey: a key combination caught whichever window has the
// keyboard. Keys and modifiers use the Windows codes (virtual-key codes, the
// MOD_* flags), which is what the settings' hotkey text is parsed into.
#pragma once

#include <functional>
#include <string>

namespace platform {

inline constexpr unsigned HOTKEY_ALT = 1;
inline constexpr unsigned HOTKEY_CONTROL = 2;
inline constexpr unsigned HOTKEY_SHIFT = 4;
inline constexpr unsigned HOTKEY_WIN = 8;

struct HotkeyCombo {
  unsigned mods = 0;  // HOTKEY_* flags
  unsigned vk = 0;    // virtual-key code; 0: no hotkey
  bool operator==(const HotkeyCombo&) const = default;
};

struct HotkeyHandlers {
  // The combination to hold; asked when listening starts and again after
  // every hotkey_rearm(). A combination with vk 0 holds none.
  std::function<HotkeyCombo()> wanted;
  // The combination was pressed (not called again for key repeats).
  std::function<void()> pressed;
  // The desktop refused the combination (another program holds it): the
  // listener then holds nothing until the next rearm.
  std::function<void(const HotkeyCombo&)> refused;
};

// Listens on the calling thread, on a display connection of its own, until
// that connection is lost. False at once when there is no display. Handlers
// run on this thread. One listener per process.
bool hotkey_listen(const HotkeyHandlers& handlers);

// Makes the listener ask `wanted` again (any thread). Does nothing while no
// listener runs.
void hotkey_rearm();

}  // namespace platform
