// Small file helpers shared by every part of the program that writes files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vyr {

namespace fs = std::filesystem;

// Writes `data` to `target` so that the target is never seen half-written:
// the bytes go to target + ".tmp" in the same folder, are flushed to disk,
// and the temporary file is renamed over the target. Returns false (and
// leaves any earlier target untouched) on failure.
bool atomic_write(const fs::path& target, std::string_view data);
// The same, with the reason for a failure in `ec` (cleared on success).
bool atomic_write(const fs::path& target, std::string_view data, std::error_code& ec);
// The same through the temporary file `tmp` (in the target's folder), for
// writers that may race each other on one target.
bool atomic_write(const fs::path& target, std::string_view data, std::error_code& ec, const fs::path& tmp);

// Whole file as bytes; nullopt when it cannot be read.
std::optional<std::string> read_file(const fs::path& p);

}  // namespace vyr
