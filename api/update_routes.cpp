#include "api/update_routes.h"

#include "jobs/job.h"
#include "selfupdate/update.h"

namespace vyr {

Reply route_update_check(Handler&, const Request&) {
  json r = check_update();
  r.erase("signature");  // only the download needs it
  return json_reply(r);
}

Reply route_update_download(Handler&, const Request&) {
  if (_busy()) return json_reply({{"state", "busy"}});
  json info = check_update();
  if (!info["error"].get<std::string>().empty()) return json_reply({{"state", "error"}, {"error", info["error"]}});
  if (!info["newer"].get<bool>() || info["url"].get<std::string>().empty()) return json_reply({{"state", "uptodate"}});
  const std::string version = info["latest"].get<std::string>();
  // The check waited on the network: whether a job started meanwhile is
  // decided here, in the same step that claims the record.
  if (!begin_job({{"state", "preparing"}, {"done", 0}, {"total", 0}, {"count", 1}, {"index", 1},
                  {"name", "VYR Library " + version}, {"mode", "update"}, {"error", ""}}))
    return json_reply({{"state", "busy"}});
  spawn_job_thread([info] { run_download_job(info); });
  return json_reply({{"state", "started"}, {"latest", version}});
}

Reply route_update_apply(Handler&, const Request&) {
  std::string error;
  if (apply_update(error)) return json_reply({{"ok", true}});
  return json_reply({{"ok", false}, {"error", error}}, 409);
}

}  // namespace vyr
