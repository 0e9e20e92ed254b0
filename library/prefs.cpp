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

bool has_pin(const json& prefs) {
  if (!prefs.is_object()) return false;
  auto it = prefs.find("pinHash");
  return it != prefs.end() && it->is_string() && !it->get<std::string>().empty();
}

// One unlock holds for the whole uptime: the boot id is only stable to a
// second or so, hence the slack.
bool prefs_locked(const json& prefs) {
  if (!has_pin(prefs)) return false;
  double unlock = num_or(prefs, "unlockBoot", 0);
  return std::fabs(unlock - static_cast<double>(boot_id())) > 90;
}

json published_prefs() {
  json p = prefs_copy();
  bool pin = has_pin(p);
  p.erase("pinHash");
  p.erase("unlockBoot");
  p["hasPin"] = pin;
  return p;
}

bool is_locked() { return prefs_locked(prefs_copy()); }

// The member `key` of the page's settings, or null. The caller holds CONFIG_LOCK.
static const json* setting(const char* key) {
  if (!CONFIG.is_object()) return nullptr;
  auto prefs = CONFIG.find("_prefs");
  if (prefs == CONFIG.end() || !prefs->is_object()) return nullptr;
  auto settings = prefs->find("settings");
  if (settings == prefs->end() || !settings->is_object()) return nullptr;
  auto v = settings->find(key);
  return v == settings->end() ? nullptr : &*v;
}

bool setting_on(const char* key) {
  std::lock_guard lk(CONFIG_LOCK);
  const json* v = setting(key);
  return v && v->is_boolean() && v->get<bool>();
}

std::string setting_text(const char* key, const std::string& dflt) {
  std::lock_guard lk(CONFIG_LOCK);
  const json* v = setting(key);
  return v && v->is_string() ? v->get<std::string>() : dflt;
}

}  // namespace vyr
