// The junk sweep: files and folders in a game folder that can go without
// harm (logs, crash dumps, caches, the runtime installers games ship with).
// Only names on fixed lists count; save folders are never entered, and the
// walk never leaves the game folder through a symbolic link.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/json.h"

namespace vyr {

// Names compared lower-cased.
inline constexpr std::array<std::string_view, 7> JUNK_NAMES = {
    "log.old", "log.txt", "thumbs.db", "config.log", "errors.txt", "desktop.ini", "traceback.txt"};
// The last extension, with its dot.
inline constexpr std::array<std::string_view, 4> JUNK_EXT = {".dmp", ".log", ".tmp", ".stackdump"};
// Folders that are junk as a whole.
inline constexpr std::array<std::string_view, 11> JUNK_DIRS = {
    "cache",        "crashes",       "crashpad",   "gemcache",        "gpucache",       "dawncache",
    "__pycache__",  "blob_storage",  "grshadercache", "code cache",   "service worker"};
// Folders never looked into.
inline constexpr std::array<std::string_view, 2> SAVE_DIRS = {"save", "saves"};
// Runtime installers, matched case-insensitively against the whole name.
inline constexpr const char* _INSTALLER_RE =
    R"(^(vc_redist.*\.exe|dxsetup\.exe|dxwebsetup\.exe|ue\dprereqsetup.*\.exe|oalinst\.exe|dotnetfx.*\.exe|.*\.msi)$)";

// Whether a folder of that name holds saves (and is never swept).
bool is_save_dir_name(std::string_view name);
// Whether a file of that name is junk.
bool is_junk_file(std::string_view name);

struct JunkItem {
  std::string path;  // absolute
  std::int64_t size = 0;
  bool dir = false;  // a whole folder
};
json to_json(const JunkItem& item);

struct JunkScan {
  std::vector<JunkItem> items;  // in walk order: a folder's junk folders, then its junk files
  std::int64_t total = 0;
};

// The junk below `folder`. Folders that cannot be listed are skipped. A
// junk name that is a symbolic link is an item of size 0 (removing it frees
// the link, never its target); other links to folders are not followed.
JunkScan folder_junk(const std::string& folder);

// Scans again and deletes every item; returns the bytes freed. A junk folder
// counts in full even when part of it could not be deleted; a file that
// could not be deleted counts nothing.
std::int64_t clean_junk(const std::string& folder);

}  // namespace vyr
