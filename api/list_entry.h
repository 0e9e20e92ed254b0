#pragma once

#include <string>

#include "library/json.h"
#include "library/record.h"

namespace vyr {
// The JSON text of every game in the list, in list order, as one array.
std::string list_entries_text(const GameList& games);
// The same as a JSON value.
json list_entries(const GameList& games);
}  // namespace vyr
