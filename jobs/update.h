// Moving an installed game onto a newly downloaded version of it: the new
// folder (from a zip or a folder) takes the old one's place in its library
// folder, the game's data moves to the new folder's key, and the old folder
// goes only once the new one stands complete and looks like a game. A failed
// update always leaves one of the two versions installed.
#pragma once

#include <string>

#include "jobs/archive.h"
#include "library/json.h"
#include "library/record.h"

namespace vyr {

// Where a zip is unpacked first, inside the library folder (hidden from
// discovery by its leading dot).
inline constexpr const char* UPDATE_STAGING = ".vyrupdate_tmp";

// Config members that belong to the old folder and never move to the new
// version.
inline constexpr const char* UPDATE_DROPPED[] = {"archived", "exe", "urm", "unren"};

// Whether a folder holds a game: an engine is recognised, or a name ending
// in ".exe", ".html" or ".swf" lies in it or in one of its sub-folders.
bool _looks_like_game(const std::string& folder);

// The new version's config entry: the new key's entry (when the keys differ
// and it has one) overlaid with the old key's, without the members that
// belong to the old folder, with the version last seen carried over.
json merged_update_entry(const json& old_entry, const json& new_entry, const std::string& old_key);

// Installs the new version from `source` (a zip file when `is_zip`, else a
// folder) and returns the new folder's path. `progress` gets bytes while a
// zip is unpacked, and (0, 1), (1, 1) around the move of a folder. Throws an
// error with a message for the user when the update cannot be done.
std::string perform_update(const GameRecord& g, const std::string& source, bool is_zip,
                           const ProgressFn& progress = {});

}  // namespace vyr
