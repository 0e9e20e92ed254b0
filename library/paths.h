// Where the program keeps its files, fixed once at start.
#pragma once

#include <filesystem>

namespace vyr {

namespace fs = std::filesystem;

inline constexpr const char* APP_VERSION = "1.5.11";
inline constexpr const char* INSTANCE_APP_ID = "vyr-library";
inline constexpr const char* EDGE_PROFILE_MARKER = "vyr_launcher_profile_v2";
inline constexpr const char* WEBVIEW_MARKER = "VYRLibraryEBWebView";
inline constexpr int PORT_START = 8737;
inline constexpr int PORT_SPAN = 60;

// The base folder (absolute) and the files that live in it. Set by
// init_paths() before any other thread starts; read-only afterwards.
extern fs::path BASE_DIR;
extern fs::path CONFIG_PATH;
extern fs::path CACHE_PATH;
extern fs::path PRE_UPDATE_PATH;
extern fs::path ICON_PATH;
extern fs::path UPDATE_DIR;

void init_paths(const fs::path& base);

}  // namespace vyr
