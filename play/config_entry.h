// A game's config entry for writing. The caller holds CONFIG_LOCK.
#pragma once

#include <string>

#include "library/json.h"

namespace vyr {

// The entry of `key`, created when missing; a value that is not an object
// counts as absent and is replaced.
json& config_entry(const std::string& key);

}  // namespace vyr
