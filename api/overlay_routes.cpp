#include "api/overlay_routes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "library/prefs.h"
#include "overlay/hotkey.h"
#include "overlay/overlay.h"

namespace vyr {

namespace {

// A number of the query cut to a whole number: `dflt` when absent, nullopt
// when it does not read as a finite number (the state then stays as it is).
std::optional<int> whole_param(const Request& r, const char* name, int dflt) {
  auto v = r.param(name);
  if (!v) return dflt;
  const char* s = v->c_str();
  char* end = nullptr;
  double d = std::strtod(s, &end);
  while (end && *end == ' ') ++end;
  if (end == s || *end || !std::isfinite(d)) return std::nullopt;
  return static_cast<int>(std::clamp(std::trunc(d), -1e9, 1e9));
}

}  // namespace

Reply route_overlay_hide(Handler&, const Request&) {
  overlay_hide();
  return ok();
}

Reply route_overlay_opacity(Handler&, const Request& r) {
  if (auto v = whole_param(r, "v", 90)) {
    OVERLAY.update([&](OverlayState& o) { o.opacity = std::clamp(*v, OVERLAY_OPACITY_MIN, 100); });
    overlay_apply_opacity();
  }
  return ok();
}

Reply route_overlay_size(Handler&, const Request& r) {
  auto w = whole_param(r, "w", 540), h = whole_param(r, "h", 720);
  if (w && h) overlay_resize(*w, *h);
  return ok();
}

// The settings were saved: hide the overlay when it was switched off, and
// hold the hotkey the settings name now.
Reply route_overlay_config(Handler&, const Request&) {
  if (!setting_on("overlay")) overlay_hide();
  hotkey_reregister();
  return ok();
}

Reply route_guide_show(Handler&, const Request&) {
  guide_show();
  return ok();
}

Reply route_guide_hide(Handler&, const Request&) {
  guide_hide();
  return ok();
}

Reply route_guide_opacity(Handler&, const Request& r) {
  if (auto v = whole_param(r, "v", 100)) {
    GUIDE.update([&](GuideState& g) { g.opacity = std::clamp(*v, GUIDE_OPACITY_MIN, 100); });
    guide_apply_opacity();
  }
  return ok();
}

Reply route_guide_size(Handler&, const Request& r) {
  auto w = whole_param(r, "w", 560), h = whole_param(r, "h", 760);
  if (w && h) guide_resize(*w, *h);
  return ok();
}

Reply route_guide_full(Handler&, const Request&) {
  guide_full();
  return ok();
}

}  // namespace vyr
