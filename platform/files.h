// File system helpers whose fast or exact form depends on the OS.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

namespace fs = std::filesystem;

// Bytes of every file below `folder`. Symbolic links to folders are not
// followed (a link to a file counts with its target's size); files that
// cannot be measured and folders that cannot be listed add nothing.
std::int64_t tree_size(const fs::path& folder);

// Gives `to` the access and modification times of `from`. False on error.
bool copy_file_times(const fs::path& from, const fs::path& to);

// The path_identity() of the entry `name` directly inside a folder whose
// identity is `parent`, for an entry that is not a symbolic link (so that
// nothing has to be resolved again).
std::string child_identity(const std::string& parent, const std::string& name);

}  // namespace platform
