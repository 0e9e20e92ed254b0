#pragma once

#include "library/json.h"
#include "library/record.h"

namespace vyr {
// The JSON form of every game in the list, in list order.
json list_entries(const GameList& games);
}  // namespace vyr
