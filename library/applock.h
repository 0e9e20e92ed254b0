// The app lock: a 4-digit PIN that the page asks for once per boot of the
// machine, and the preferences save that must never touch the PIN fields.
#pragma once

#include <string>
#include <string_view>

#include "library/json.h"

namespace vyr {

// Fixed salt of every PIN hash; changing it forgets every stored PIN.
inline constexpr std::string_view PIN_SALT = "vyr.lock9";

// SHA-256 of PIN_SALT followed by the PIN, as 64 lower-case hex characters.
std::string _pin_hash(std::string_view pin);

// Stores the page's preferences object as the whole "_prefs" section and
// saves. Whatever the page sends for the lock fields is ignored: the stored
// "pinHash" and "unlockBoot" are carried over. Takes CONFIG_LOCK.
void save_prefs(json prefs);

// True (and unlocked for this boot, saved) when `pin`, trimmed, is the PIN.
bool unlock_with(std::string_view pin);

enum class PinChange { ok, bad_pin, locked };
// Empty (after trimming) removes the PIN; four digits 0-9 set it and leave
// the app unlocked; anything else is refused. Nothing changes while locked.
PinChange set_pin(std::string_view body);

// Locks the app until the next unlock. False when no PIN is set.
bool lock_now();

}  // namespace vyr
