// Preferences as the page sees them, and the app lock state.
#pragma once

#include <cstdint>
#include <string>

#include "library/json.h"

namespace vyr {

// Boot time of the machine in whole seconds: the same for the whole uptime.
std::int64_t boot_id();

// The "_prefs" section without the PIN fields, plus "hasPin".
json published_prefs();

// True when a PIN is set and it was not unlocked during this boot.
bool is_locked();

// The same two tests on a given "_prefs" object (a copy, or the stored one
// while the caller holds CONFIG_LOCK).
bool has_pin(const json& prefs);

// A switch of the page's settings (the "settings" object of "_prefs"), read
// live: true only when stored as true. Missing or unreadable settings read
// as off.
bool setting_on(const char* key);
// A text setting, read live; `dflt` when it is missing or not text.
std::string setting_text(const char* key, const std::string& dflt);
bool prefs_locked(const json& prefs);

}  // namespace vyr
