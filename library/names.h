// Readable names and versions taken from release folder names such as
// "Moonlit_Tales-0.4.1-pc".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vyr {

// Name tokens that describe a build rather than the game.
extern const std::vector<std::string> VERSION_TOKENS;

// Cuts a folder name at every run of '-', '_' and white space.
std::vector<std::u32string> name_tokens(std::string_view folder_name);

// A display name for a folder name; `fallback` when nothing is left.
std::string pretty_name(std::string_view folder_name, std::string_view fallback);

// The version written in a folder name, or "".
std::string parse_version(std::string_view folder_name);

}  // namespace vyr
