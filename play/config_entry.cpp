/*
 * Hands out a reference into CONFIG itself, so writes through it change the config directly.
 */
#include "play/config_entry.h"

#include "library/store.h"

namespace vyr {

json& config_entry(const std::string& key) {
  json& e = CONFIG[key];
  if (!e.is_object()) e = json::object();
  return e;
}


}  // namespace vyr
