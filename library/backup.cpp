/*
 * Copies the shared CONFIG out to a file and puts a backup's content back in its place, both under
 * CONFIG_LOCK. The `_social` token is stripped in both directions, so it neither reaches a backup
 * nor arrives from one.
 */
#include "library/backup.h"

#include <mutex>

#include "library/fsutil.h"
#include "library/paths.h"
#include "library/prefs.h"
#include "library/session_log.h"
#include "library/store.h"
#include "platform/platform.h"

namespace vyr {

fs::path backup_path() {
  fs::path dir = platform::desktop_dir();
  return (dir.empty() ? BASE_DIR : dir) / BACKUP_NAME;
}

static void drop_token(json& config) {
  auto it = config.find("_social");
  if (it != config.end() && it->is_object()) it->erase("token");
}

json backup_content(const json& config) {
  json out = config;
  drop_token(out);
  return out;
}

bool export_backup(fs::path& path, std::string& error) {
  path = backup_path();
  std::error_code ec;
  std::lock_guard lk(CONFIG_LOCK);
  if (atomic_write(path, dump_pretty(backup_content(CONFIG)), ec)) return true;
  error = ec.message() + ": " + path.string();
  return false;
}

ImportResult import_backup(json backup) {
  drop_token(backup);
  std::lock_guard lk(CONFIG_LOCK);
  auto prefs = CONFIG.find("_prefs");
  // Checked under the same lock as the replacement and before anything changes, so a refused
  // import leaves CONFIG as it was.
  if (prefs != CONFIG.end() && prefs_locked(*prefs)) return ImportResult::locked;
  // A token still held in the config (not yet moved to the credential store)
  // is the current sign-in: keep it, so an import never signs the user out.
  json token;
  if (auto s = CONFIG.find("_social"); s != CONFIG.end() && s->is_object())
    if (auto t = s->find("token"); t != s->end()) token = *t;
  CONFIG = std::move(backup);
  pack_config_sessions(CONFIG);
  // Without a key this marks every kept entry text as stale: the whole config was replaced, so the
  // next save must make them all anew.
  mark_config_changed();
  if (!token.is_null()) {
    json& social = CONFIG["_social"];
    if (!social.is_object()) social = json::object();
    social["token"] = std::move(token);
  }
  migrate_config();
  save_config();
  return ImportResult::ok;
}

}  // namespace vyr
