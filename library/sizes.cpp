// Folder sizes: measured in the background after each scan and remembered
// for the life of the process.
#include <shared_mutex>

#include "library/analysis.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace vyr {

// Never destroyed: a size thread may still be measuring while the process
// exits.
std::unordered_map<std::string, std::int64_t>& SIZES = *new std::unordered_map<std::string, std::int64_t>();
std::mutex& SIZES_LOCK = *new std::mutex();

std::int64_t folder_size(const std::string& folder) { return platform::tree_size(folder); }

double _added_time(const std::string& folder) { return platform::creation_time(folder); }

void compute_sizes(const GameList& games) {
  for (const auto& g : games) try {
    std::string key, folder;
    {
      std::shared_lock lk(RECORDS_LOCK);
      if (g->archived) continue;
      key = g->key;
      folder = g->folder;
    }
    std::optional<std::int64_t> known;
    {
      std::lock_guard lk(SIZES_LOCK);
      if (auto it = SIZES.find(key); it != SIZES.end()) known = it->second;
    }
    std::int64_t size;
    if (known) {
      size = *known;
    } else {
      size = folder_size(folder);
      std::lock_guard lk(SIZES_LOCK);
      SIZES[key] = size;
    }
    {
      // Most sizes are known and unchanged after a new scan: only a real
      // change counts as a change of the records.
      std::shared_lock lk(RECORDS_LOCK);
      if (g->size == size) continue;
    }
    std::unique_lock lk(RECORDS_LOCK);
    g->size = size;
  } catch (...) {
    // One folder that cannot be measured must not end the pass (or, on
    // its own thread, the program).
  }
}

}  // namespace vyr
