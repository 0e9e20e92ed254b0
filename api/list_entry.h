#pragma once

#include <string>
#include <unordered_map>
#include <utility>

#include "library/json.h"
#include "library/record.h"

namespace vyr {
// The mod flags (URM, UnRen) of the games that have any, by key: they live
// only in the config. Read in one pass under its lock.
using ModFlags = std::unordered_map<std::string, std::pair<bool, bool>>;
ModFlags list_mod_flags();

// The JSON text of every game in the list, in list order, as one array.
std::string list_entries_text(const GameList& games);
std::string list_entries_text(const GameList& games, const ModFlags& mods);
// The same games for the page, by field rather than by entry: one JSON
// object with "n", the number of games, and one array per field, in list
// order, for every field that any game holds at a value other than its empty
// one (false, 0, "", [], null, a zoom of 1). The page makes the entries again.
std::string list_columns_text(const GameList& games, const ModFlags& mods);
// The same as a JSON value.
json list_entries(const GameList& games);
}  // namespace vyr
