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

// True when `path` names the base folder or one of the extra library folders
// stored in the preferences (existing or not), compared the platform's way.
bool is_library_folder(const std::string& path);

// The preferred archive folder when it is set and exists, else "".
std::string archive_dir();

// Walks every root and returns the games sorted by name and the screenshot
// pool. May change and save the config (inherit, orphan adoption).
// `threads` walk a root's top-level folders side by side: 0 lets the size of
// the root and the machine decide (one thread for a small library), 1 walks
// on the calling thread. The result does not depend on it. On Windows the
// walk always stays on the calling thread.
std::pair<GameList, ShotPool> discover_games(unsigned threads = 0);

// (executable path inside the archive or "", engine name or ""), read from
// the archive's file list only; ("", "") when it cannot be read.
std::pair<std::string, std::string> _peek_archive(const std::string& path);

// Registers archive files in the library folders (and the archive folder)
// whose config entry was lost, so they show up as archived games again.
// `games` are the folder games of this pass.
void _adopt_orphan_archives(const GameList& games);

}  // namespace vyr
