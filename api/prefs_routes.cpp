#include "api/prefs_routes.h"

#include "api/list_entry.h"
#include "app/lifecycle.h"
#include "library/applock.h"
#include "library/backup.h"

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

}  // namespace vyr
