// Routes of the junk sweep and the game version update.
#pragma once

#include <string>

#include "api/handler.h"

namespace vyr {
Reply route_junkscan(Handler&, const Request&);
Reply route_junkscanall(Handler&, const Request&);
Reply route_junkclean(Handler&, const Request&);
Reply route_update_game(Handler&, const Request&);

// The update job's thread body: updates the game found at `index` (or, when
// a rescan has moved it, by its key) from `source`, rescans the library and
// reports through the job record.
void run_update_job(Handler& h, int index, const std::string& key, const std::string& source, bool is_zip);
}  // namespace vyr
