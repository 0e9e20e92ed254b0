// Backup of the whole config to a file the user can keep, and its import.
#pragma once

#include <filesystem>
#include <string>

#include "library/json.h"

namespace vyr {

namespace fs = std::filesystem;

inline constexpr const char* BACKUP_NAME = "VYR-Library-backup.json";

// The desktop folder when there is one, else the base folder, + BACKUP_NAME.
fs::path backup_path();

// What a backup holds: the config without the social session token.
json backup_content(const json& config);

// Writes the backup file atomically, so a failure leaves an earlier backup
// whole. On success `path` is the file written; on failure `error` says why.
bool export_backup(fs::path& path, std::string& error);

enum class ImportResult { ok, locked };
// Replaces the config's content with `backup` (a JSON object), drops any
// session token it carries, migrates and saves. Refused while the app is
// locked. The caller rescans afterwards.
ImportResult import_backup(json backup);

}  // namespace vyr
