// Walkthrough PDFs, one per game, kept in a folder next to the library.
//
// A game's file is named after its key: the key's plain characters followed
// by a hash of the whole key, so that two keys that differ only in other
// characters (two titles in another script, two long keys with one start)
// never share a file. Older versions named the file after the plain
// characters alone; such files are still read for the games whose entry says
// a walkthrough is attached.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "library/json.h"

namespace vyr {

namespace fs = std::filesystem;

fs::path walkthrough_dir();
std::string walkthrough_file_name(std::string_view key);
// The name older versions gave: characters other than ASCII letters, digits,
// "_", "." and "-" replaced by "_", cut to 80 ("x" for an empty key).
std::string walkthrough_legacy_name(std::string_view key);

// Whether a game's config entry says a walkthrough is attached.
bool walkthrough_attached(const json& entry);

// The game's walkthrough file: its own, else the older name when `attached`;
// nullopt when there is none.
std::optional<fs::path> find_walkthrough(const std::string& key, bool attached);

// Writes the game's walkthrough through a temporary file of its own, so a
// failed write keeps the earlier file and two writes never mix. False with
// the reason in `error`.
bool store_walkthrough(const std::string& key, std::string_view pdf, std::string& error);

// Deletes the game's walkthrough file; a file of the older name only when no
// other game with a walkthrough would read it. Errors are ignored. The
// caller holds CONFIG_LOCK.
void remove_walkthrough_locked(const std::string& key);

// Deletes the file of the older name once the game has its own, unless
// another game with a walkthrough would read it. The caller holds CONFIG_LOCK.
void forget_legacy_walkthrough_locked(const std::string& key);

// Moves a game's walkthrough to its new key (a new version folder), unless
// the new key has one already. A file of the older name that another game
// may still read is copied instead. Errors are ignored.
// move_walkthrough takes CONFIG_LOCK; the _locked form expects it held.
void move_walkthrough(const std::string& old_key, const std::string& new_key);
void move_walkthrough_locked(const std::string& old_key, const std::string& new_key);

}  // namespace vyr
