// Turns the library folders into the game list.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "library/record.h"

namespace vyr {

// The base folder first, then each extra library folder from the preferences
// that exists and is not already in the list.
std::vector<std::string> library_roots();

// Walks every root and returns the games sorted by name and the screenshot pool.
std::pair<GameList, ShotPool> discover_games();

}  // namespace vyr
