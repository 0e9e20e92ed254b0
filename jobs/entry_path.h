// Turning the name of an archive entry into a place below a target folder.
// Archives come from anywhere (the library adopts archive files it did not
// write), so every name is treated as hostile.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyr {

#ifdef _WIN32
inline constexpr bool kWindowsNames = true;
#else
inline constexpr bool kWindowsNames = false;
#endif

// The folder names and file name (in that order) an entry may be written to
// below the target folder, or nullopt when the entry must be skipped (a NUL
// in its name, or nothing left after clean-up). "\" separates like "/"; a
// drive ("C:") and leading separators are dropped, and so are empty, "." and
// ".." parts, so the result never leaves the target. With `windows` the
// characters Windows forbids in a name become "_" and trailing dots and
// spaces go.
std::optional<std::vector<std::string>> safe_entry_path(std::string_view name, bool windows = kWindowsNames);

}  // namespace vyr
