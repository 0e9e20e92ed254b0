#include "library/prefs.h"

#include <cmath>
#include <mutex>

#include "library/store.h"
#include "platform/platform.h"

namespace vyr {

std::int64_t boot_id() { return platform::boot_time(); }

static json prefs_copy() {
  std::lock_guard lk(CONFIG_LOCK);
  auto it = CONFIG.find("_prefs");
  return it != CONFIG.end() && it->is_object() ? *it : json::object();
}

static bool has_pin(const json& prefs) {
  auto it = prefs.find("pinHash");
  return it != prefs.end() && it->is_string() && !it->get<std::string>().empty();
}

json published_prefs() {
  json p = prefs_copy();
  bool pin = has_pin(p);
  p.erase("pinHash");
  p.erase("unlockBoot");
  p["hasPin"] = pin;
  return p;
}

bool is_locked() {
  json p = prefs_copy();
  if (!has_pin(p)) return false;
  double unlock = num_or(p, "unlockBoot", 0);
  return std::fabs(unlock - static_cast<double>(boot_id())) > 90;
}

}  // namespace vyr
