// The config file (per-game data and a few special sections) and the cache
// file (thumbnails and glow colours), with their locks.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "library/json.h"

namespace vyr {

namespace fs = std::filesystem;

// Names of the config members that are not games, in their stored order.
inline constexpr std::array<std::string_view, 5> CONFIG_SPECIAL = {"_prefs", "_collections", "_series",
                                                                   "_social", "_window"};
bool is_special_key(std::string_view key);

extern json CONFIG;
extern std::mutex CONFIG_LOCK;
extern json CACHE;
extern std::mutex CACHE_LOCK;

// A save re-makes only the text of the game entries noted here as changed
// since the last save (special sections are always re-made). Every change of
// a game entry notes its key, and a change of CONFIG as a whole (a new value,
// an edit of many entries) notes everything. game_section, game_sections,
// drop_if_empty and drop_empty note their keys themselves. The caller holds
// CONFIG_LOCK.
void mark_config_changed(const std::string& key);
void mark_config_changed();

// Reads the config file into CONFIG and migrates old keys. Takes CONFIG_LOCK.
// A file that exists but cannot be parsed is copied aside first, so the next
// save never destroys the only copy of a user's library.
void load_config();
// Writes CONFIG atomically. The caller holds CONFIG_LOCK. Most callers ignore
// a failure (the change stays in memory and the next save tries again);
// playtime tracking uses the result to keep its time for the next flush.
bool save_config();
// A save that writes the file outside CONFIG_LOCK, for edits: while the file
// is written, other requests read and change CONFIG freely. The caller notes
// its change with `save_config_later` while holding CONFIG_LOCK, releases the
// lock, and calls `wait_config_saved` with the ticket before it replies: that
// returns once the file holds the change (true), or false when writing it
// failed (the change stays in memory and a later save tries again). One write
// covers every change noted before it starts, so a burst of edits costs one
// or two writes instead of one each.
std::uint64_t save_config_later();
bool wait_config_saved(std::uint64_t ticket);

// Reads the cache file into CACHE (with empty "thumbs" and "glow" maps where
// missing). Takes CACHE_LOCK.
void load_cache();
// Writes CACHE atomically. The caller holds CACHE_LOCK.
void save_cache();

// Rewrites path-shaped game keys of old versions to folder names, merging
// entries of the same folder. Saves only when something changed. The caller
// holds CONFIG_LOCK.
void migrate_config();

// Merges a /setcache body into CACHE and saves. False for a body that is not
// a JSON object (nothing changes then).
bool merge_cache(std::string_view body);
inline constexpr size_t CACHE_MAX = 400;
inline constexpr size_t CACHE_KEEP = 300;

// Folder name lower-cased: the key of a game's config entry.
std::string game_key(const fs::path& folder);
// Version-independent identity of a folder name ("moonlittales").
std::string stable_key(std::string_view folder_name);

// The config entry of a game key when it is an object, else an empty object.
// The caller holds CONFIG_LOCK.
const json& game_config(const std::string& key);

}  // namespace vyr
