#include "api/prefs_routes.h"

#include "api/list_entry.h"
#include "app/lifecycle.h"
#include "library/applock.h"
#include "library/backup.h"
#include "library/discovery.h"

namespace vyr {

static json body_object(const Request& r) {
  json j = parse_or_discard(r.body);
  return !j.is_discarded() && j.is_object() ? j : json();
}

Reply route_setprefs(Handler&, const Request& r) {
  json prefs = body_object(r);
  if (prefs.is_null()) return text(400, "bad");
  save_prefs(std::move(prefs));
  return ok();
}

Reply route_unlock(Handler&, const Request& r) {
  return unlock_with(r.body) ? ok() : text(403, "no");
}

Reply route_setpin(Handler&, const Request& r) {
  switch (set_pin(r.body)) {
    case PinChange::ok: return ok();
    case PinChange::bad_pin: return text(400, "bad pin");
    case PinChange::locked: break;
  }
  return text(403, "no");
}

Reply route_lock(Handler&, const Request&) { return lock_now() ? ok() : text(409, "no pin"); }

Reply route_export(Handler&, const Request&) {
  fs::path path;
  std::string error;
  if (!export_backup(path, error)) return text(500, error);
  return text(200, path.string());
}

Reply route_import(Handler& h, const Request& r) {
  json backup = body_object(r);
  if (backup.is_null()) return text(400, "invalid backup");
  if (import_backup(std::move(backup)) == ImportResult::locked) return text(403, "no");
  auto games = scan_and_publish(h);
  return send(200, list_entries_text(*games), "application/json");
}

// A folder the user is about to add as a library or choose for archives:
// typed paths are checked here, since the page cannot look at the disk and
// discovery would skip a missing folder without a word. "Already added"
// compares folders the way this system's file system does.
Reply route_checkfolder(Handler&, const Request& r) {
  std::string p = r.param("path").value_or("");
  if (p.empty()) return text(400, "Enter a folder path");
  fs::path path(p);
  if (!path.is_absolute()) return text(400, "Enter the folder's full path");
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return text(400, "Folder not found: " + p);
  if (r.param("for").value_or("") == "library" && is_library_folder(p)) return text(409, "Already added");
  return ok();
}

}  // namespace vyr
