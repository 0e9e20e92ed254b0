// The fields of a GameRecord that come from the game's config entry.
#pragma once

#include <string>
#include <vector>

#include "library/json.h"
#include "library/record.h"

namespace vyr {

// Fields every record takes from its entry: fav, notes, tags, status,
// collections, artv, link, played, playtime, launchopts, tracker, routes,
// headerpos and headerzoom. Values of the wrong type read as defaults.
void fill_common_fields(GameRecord& g, const json& cfg);

// A folder game's fields from its entry, on top of the automatic analysis:
// the common fields, the display name (entry "name", else the automatic
// name), the executable (entry "exe" when it names a file in the folder,
// else `auto_exe`), completed (entry boolean, else `finished`), the updated
// mark and the chosen header and logo among the record's screenshots.
// Expects autoname, folder, version and shots to be set already.
void fill_folder_fields(GameRecord& g, const json& cfg, const std::string& auto_exe, bool finished);

// Full path of the executable an entry's "exe" names inside `folder`, or ""
// when it names nothing there. Only relative paths that stay inside the folder
// count, so a hand-edited or imported config cannot point a launch elsewhere.
std::string config_exe_path(const std::string& folder, const json& cfg);

// The launch option codes of a "launchopts" text, trimmed and lower-cased.
std::vector<std::string> launch_option_codes(const std::string& launchopts);

}  // namespace vyr
