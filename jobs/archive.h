// Archiving a game folder into one ".vyrzip" file and restoring it. The game
// is either installed (a folder, no archive record) or archived (an archive
// file, its record in the game's config entry, up to two art copies, no
// folder); no step in between ever leaves it as neither.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/json.h"
#include "library/record.h"

namespace vyr {

inline constexpr const char* ARCHIVE_EXT = ".vyrzip";

// Thrown by archive_game_folder when asked to stop between two files.
struct ArchiveCancelled : std::runtime_error {
  ArchiveCancelled() : std::runtime_error("cancelled") {}
};

using ProgressFn = std::function<void(std::int64_t done, std::int64_t total)>;
using CancelFn = std::function<bool()>;
// Asked once the archive is written and verified, just before the game
// stops being installed; it throws to stop there (the new archive is removed
// and the game stays as it was).
using CommitCheck = std::function<void()>;

// One regular file of a game folder.
struct GameFile {
  std::string path;  // absolute
  std::string rel;   // relative to the game folder, "/"-separated
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  bool executable = false;
};

// Every regular file below `folder`, top-down in name order (a folder's files
// before its sub-folders' files). Links to files count as the file they lead
// to; links to folders are not followed. Throws when a folder cannot be read,
// since a file left out would be lost with the folder.
std::vector<GameFile> list_game_files(const std::string& folder);

// Packs the game's folder into a verified archive, copies its art beside it,
// records it in the game's config entry and deletes the folder. Returns the
// archive's path. `progress` (done and total bytes, by whole files) is told
// (0, total) first and after every file; `should_cancel` is asked before
// every file. Throws ArchiveCancelled when cancelled, "archive verification
// failed" when the archive does not read back as written, and an error
// naming what failed otherwise; in all those cases the folder and the config
// are untouched. An archive file that exists already is never replaced:
// another free name is taken beside it. A game whose config entry already
// records a usable archive (a same-named game from another library folder)
// is refused.
std::string archive_game_folder(const GameRecord& g, const ProgressFn& progress = {},
                                const CancelFn& should_cancel = {}, const CommitCheck& before_commit = {});

// Restores the game with that key from its archive record and returns the
// folder's path; nullopt (doing nothing) when the key has no usable record.
// Throws an error naming the entry that failed; the archive, its art copies
// and the record then stay.
std::optional<std::string> restore_game_folder(const std::string& key, const ProgressFn& progress = {});

// The archive record of a config entry when it names an existing archive
// file, else nullptr. The caller holds CONFIG_LOCK or owns `entry`.
const json* usable_archive(const json& entry);

}  // namespace vyr
