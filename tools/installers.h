// Putting two community tools for Ren'Py games into a game: UnRen, a batch
// script that unpacks a game's archives and scripts, and URM, a mod shipped
// as a Ren'Py archive. The program holds neither: the user keeps them in two
// folders of the base folder, and they are copied from there.
#pragma once

#include <filesystem>
#include <string>

namespace vyr {

namespace fs = std::filesystem;

inline constexpr const char* UNREN_DIR = "UnRen";
inline constexpr const char* UNREN_PREFERRED = "UnRen-1.0.11d.bat";
inline constexpr const char* URM_DIR = "Universal Renpy Mod";
inline constexpr const char* URM_FILE = "Xemb_URM.rpa";

inline constexpr const char* UNREN_MISSING = "UnRen bat not found in the UnRen folder";
inline constexpr const char* URM_MISSING = "Xemb_URM.rpa not found in the Universal Renpy Mod folder";

// The UnRen script below `base`: the preferred release when present, else the
// greatest (in plain character order) of the folder's files named
// "unren*.bat" in any case. Empty when there is none.
fs::path find_unren_bat(const fs::path& base);
// The URM archive below `base`; empty when it is missing.
fs::path find_urm(const fs::path& base);

// Where URM goes in a game: its "game" folder when it has one (a Ren'Py
// game), else the game folder itself.
fs::path urm_target_dir(const fs::path& game_folder);

// Copies `file` into `dir` under its own name with its times, replacing an
// earlier copy (never writing through a link of that name). Returns the
// copy's path; throws with the reason when it fails.
fs::path install_tool_file(const fs::path& file, const fs::path& dir);

}  // namespace vyr
