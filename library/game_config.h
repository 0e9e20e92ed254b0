// Writing one game's config entry. An entry holds only members that differ
// from their defaults, so an edit either sets a member or removes it, and an
// entry left with no member at all can be dropped. Callers hold CONFIG_LOCK.
#pragma once

#include <string>

#include "library/json.h"

namespace vyr {

// The entry of `key`, created when missing; a value that is not an object
// counts as absent and is replaced. Must not be called with a special
// section's name.
json& game_section(const std::string& key);

// Sets `member` to `value` when `keep`, otherwise removes it.
void set_or_remove(json& section, const char* member, json value, bool keep);

// Removes the entry of `key` when it is an object without members.
void drop_if_empty(const std::string& key);

}  // namespace vyr
