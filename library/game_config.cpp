#include "library/game_config.h"

#include "library/store.h"

namespace vyr {

json& game_section(const std::string& key) {
  if (!CONFIG.is_object()) CONFIG = json::object();
  json& s = CONFIG[key];
  if (!s.is_object()) s = json::object();
  return s;
}

void set_or_remove(json& section, const char* member, json value, bool keep) {
  if (keep)
    section[member] = std::move(value);
  else
    section.erase(member);
}

void drop_if_empty(const std::string& key) {
  if (!CONFIG.is_object()) return;
  auto it = CONFIG.find(key);
  if (it != CONFIG.end() && it->is_object() && it->empty()) CONFIG.erase(key);
}

}  // namespace vyr
