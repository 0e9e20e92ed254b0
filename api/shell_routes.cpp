#include "api/shell_routes.h"

#include "api/shell.h"
#include "library/prefs.h"

namespace vyr {

namespace {
Shell SHELL;
}

void install_shell(Shell s) { SHELL = std::move(s); }
const Shell& shell() { return SHELL; }

Reply route_show(Handler&, const Request&) {
  if (shell().show) shell().show();
  return ok();
}

// "on": "0" and "false" hide the icon; any other value, or none, shows it.
Reply route_settray(Handler&, const Request& r) {
  auto on = r.param("on");
  bool visible = !(on && (*on == "0" || *on == "false"));
  if (shell().tray_visible) shell().tray_visible(visible);
  return ok();
}

// {"title", "body"}; a body that is not a JSON object counts as {}.
Reply route_notify(Handler&, const Request& r) {
  if (!setting_on("desktopNotify")) return ok();
  json body = json::parse(r.body, nullptr, false);
  if (!body.is_object()) body = json::object();
  auto text = [&](const char* key, const char* fallback) -> std::string {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return fallback;
    return it->is_string() ? it->get<std::string>() : it->dump();
  };
  if (shell().notify) shell().notify(text("title", "VYR Library"), text("body", ""));
  return ok();
}

}  // namespace vyr
