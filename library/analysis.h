// Reading one game folder: its executable, engine, pictures and size.
#pragma once

#include <string>
#include <vector>

namespace vyr {

extern const std::vector<std::string> EXE_BLACKLIST;

// Names of the ".exe" files directly in the folder, in listing order.
std::vector<std::string> list_exes(const std::string& folder);
bool is_blacklisted_exe(const std::string& name);

}  // namespace vyr

#include "library/record.h"

namespace vyr {
// Fills each folder game's size (from the size table or by measuring it).
void compute_sizes(const GameList& games);
}  // namespace vyr
