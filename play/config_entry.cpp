#include "play/config_entry.h"

#include "library/fsutil.h"
#include "library/paths.h"
#include "library/store.h"
#include "platform/platform.h"

namespace vyr {

json& config_entry(const std::string& key) {
  json& e = CONFIG[key];
  if (!e.is_object()) e = json::object();
  return e;
}

bool save_config_checked() {
  if (!atomic_write(CONFIG_PATH, dump_pretty(CONFIG))) return false;
  platform::hide_path(CONFIG_PATH);
  return true;
}

}  // namespace vyr
