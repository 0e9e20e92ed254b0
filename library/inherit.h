// Carrying a game's saved data onto the folder of its next version.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "library/record.h"

namespace vyr {

// Moves the config entries of folders that are gone onto newly found folders
// of the same title (the entry with the most playtime when several wait),
// fills those records from the moved entries and saves. `games` are the
// folder games of a discovery pass, not yet published. Takes CONFIG_LOCK.
// `title_key(i)`, when given, is stable_key() of record i's folder name, or
// "" to have it worked out here (discovery knows most of them cheaply).
void inherit_config(const GameList& games, const std::function<std::string(size_t)>& title_key = {});

// Copies the config file to the pre-update backup once per base folder; later
// calls do nothing. The caller holds CONFIG_LOCK.
void _backup_config();

}  // namespace vyr
