// Files from web/ built into the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vyr {
// Contents of an embedded file by its path below web/ ("index.html"); empty
// when there is no such file.
std::string_view asset(std::string_view name);
// Every embedded path, sorted.
std::vector<std::string_view> asset_names();
// pdf.js ("pdf.js", "pdf.worker.js"), built in from the system's copy.
std::string_view pdfjs_asset(std::string_view name);
}  // namespace vyr
