// Edits of many games in one request, for the library's bulk bar. The games
// are named by key, not by position, so a rescan between selecting and acting
// cannot hit other games. Each request holds the config lock once and saves
// the config once, however many games it names.
//
// Body: a JSON list of game keys. Reply: {"changed": how many games' values
// changed, "missing": [keys with no game in the library]}; every other named
// game holds the new value afterwards.
#pragma once

#include "api/handler.h"

namespace vyr {

Reply route_bulk_fav(Handler&, const Request&);     // v: "1" marks, "0" or "false" unmarks
Reply route_bulk_status(Handler&, const Request&);  // v: a status, empty for none
Reply route_bulk_tag(Handler&, const Request&);     // v: the tag(s) to add, comma-separated
Reply route_bulk_coll(Handler&, const Request&);    // id: the collection to add the games to

}  // namespace vyr
