// The config file (per-game data and a few special sections) and the cache
// file (thumbnails and glow colours), with their locks.
#pragma once

#include <array>
#include <chrono>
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
//
// In a large config (from about 1 MB of text) an edit's write is a batch of
// the changed entries' texts appended to a journal beside the file, flushed
// before the wait returns; a whole save folds the journal into the file and
// removes it. That happens in the background about two seconds after the
// edits stop (at most about twelve while they go on), when the journal grows
// long, at every save_config, and when loading, which first replays a
// journal left by a crash.
std::uint64_t save_config_later();
bool wait_config_saved(std::uint64_t ticket);

// Makes the config file hold every stored change by itself: a whole save
// when a journal is there. Before the program ends. Takes the locks itself.
void fold_config_journal();
// The same for a caller that holds CONFIG_LOCK, before it copies the file.
// False when the save failed.
bool fold_config_journal_locked();
// The size of the config's text from which edits go to the journal (also
// set by VYR_JOURNAL_FROM), and the background fold's delays after the last
// batch and after the first one: settings for tests.
void set_config_journal_from(std::uint64_t bytes);
void set_config_fold_delays(std::chrono::milliseconds idle, std::chrono::milliseconds most);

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
