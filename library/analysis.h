// Reading one game folder: its executable, engine, pictures and size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "library/record.h"
#include "platform/files.h"

namespace vyr {

namespace fs = std::filesystem;

extern const std::vector<std::string> EXE_BLACKLIST;
// Relative paths ("/"-separated) tried in order for a game's icon and cover.
extern const std::vector<std::string> ICON_CANDIDATES;
extern const std::vector<std::string> COVER_CANDIDATES;
// Folder names (lower case) whose games count as completed.
extern const std::vector<std::string> FINISHED_FOLDERS;

// One directory listing, in name order (library/name_order.h). The analysis
// functions below each need the names directly in a game folder; discovery
// reads the listing once and hands it to all of them.
struct DirEntry {
  std::string name;
  std::string lowered;  // name lower-cased when that differs from name, else ""
  const std::string& lower() const { return lowered.empty() ? name : lowered; }
  bool dir = false;   // a folder, also through a symbolic link
  bool file = false;  // a regular file, also through a symbolic link
  bool link = false;  // a symbolic link
};
struct Listing {
  std::string folder;
  std::vector<DirEntry> entries;
  bool ok = false;     // false when the folder could not be listed (no entries then)
  double created = 0;  // the folder's creation time, read with the listing; 0 when unknown
  // The folder stays open for lookups inside it until close() (or the end).
  platform::OpenDir dir;
  void close() { dir.close(); }
  // Size of the regular file at `rel` ("/"-separated) inside the folder.
  std::optional<std::uintmax_t> file_size_at(const std::string& rel) const;
};
Listing read_listing(const std::string& folder);

// `folder` + separator + `name`, without the cost of a path object; "/" in
// `name` becomes the platform's separator.
std::string join_path(const std::string& folder, std::string_view name);

// Names of the ".exe" files directly in the folder, in name order.
std::vector<std::string> list_exes(const std::string& folder);
std::vector<std::string> list_exes(const Listing& l);
bool is_blacklisted_exe(const std::string& name);

// The executable to launch (a file name), or nullopt when the folder holds no
// eligible one.
std::optional<std::string> pick_exe(const std::string& folder, std::string_view folder_name);
std::optional<std::string> pick_exe(const Listing& l, std::string_view folder_name);

// "Ren'Py", "RPG Maker", "Unity", "Godot", "HTML", "Flash" or "".
std::string detect_engine(const std::string& folder);
std::string detect_engine(const Listing& l);

// Full path of the first candidate that is an existing regular file.
std::optional<std::string> first_existing(const std::string& folder, const std::vector<std::string>& candidates);
std::optional<std::string> first_existing(const Listing& l, const std::vector<std::string>& candidates);

// Full paths of the "screenshot*.png/.jpg/.jpeg" files directly in the
// folder, in name order: a screenshot's number is its place in this list.
std::vector<std::string> find_screenshots(const std::string& folder);
std::vector<std::string> find_screenshots(const Listing& l);

// The screenshot whose file name equals `file_name` ignoring case, or "".
std::string _resolve_override(const std::vector<std::string>& shots, std::string_view file_name);

// Bytes of every file below the folder. Links to folders are not followed;
// files that cannot be measured and folders that cannot be listed add nothing.
std::int64_t folder_size(const std::string& folder);

// The folder's creation time in seconds since the epoch, 0 on error.
double _added_time(const std::string& folder);

// Size table: game key -> folder size in bytes, for the life of the process.
// Never held while a folder is measured.
extern std::unordered_map<std::string, std::int64_t>& SIZES;
extern std::mutex& SIZES_LOCK;

// Fills each folder game's size (from the size table or by measuring it).
void compute_sizes(const GameList& games);

}  // namespace vyr
