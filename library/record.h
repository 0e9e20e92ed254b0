// GameRecord: the in-memory record of one game, and the published game list.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "library/json.h"

namespace vyr {

struct GameRecord {
  std::string name;
  std::string autoname;
  std::string key;
  std::string folder;
  std::string exe;       // full path, "" when none
  std::string engine;
  std::string version;
  bool updated = false;
  std::string icon;      // paths; "" when none
  std::string cover;
  std::vector<std::string> shots;
  std::string header;
  std::string logo;
  std::optional<std::pair<double, double>> headerpos;
  double headerzoom = 1;
  bool completed = false;
  double added = 0;
  std::int64_t size = 0;
  bool fav = false;
  std::string notes;
  std::vector<std::string> tags;
  std::string status;
  std::vector<std::int64_t> collections;
  std::int64_t artv = 0;
  std::string link;
  double played = 0;
  double playtime = 0;
  std::string launchopts;
  bool tracker = false;
  json routes = json::array();
  bool archived = false;
};

// A shared mutex that counts its exclusive sections, so that text made from
// the records (the page's game list) can be kept until a writer may have
// changed one.
class RecordsMutex {
 public:
  void lock() { m_.lock(); }
  bool try_lock() { return m_.try_lock(); }
  // Counted before the writer lets go: whoever reads the new count afterwards
  // also sees the writer's changes.
  void unlock() {
    changes_.fetch_add(1, std::memory_order_release);
    m_.unlock();
  }
  void lock_shared() { m_.lock_shared(); }
  bool try_lock_shared() { return m_.try_lock_shared(); }
  void unlock_shared() { m_.unlock_shared(); }
  // How many exclusive sections have ended; read it before reading records.
  std::uint64_t changes() const { return changes_.load(std::memory_order_acquire); }

 private:
  std::shared_mutex m_;
  std::atomic<std::uint64_t> changes_{0};
};

// Fields of published records are changed in place (edits, playtime, sizes)
// while request threads read them: writers hold this exclusively, readers
// shared. It is always the innermost lock and never held across I/O.
extern RecordsMutex RECORDS_LOCK;

using GameList = std::vector<std::shared_ptr<GameRecord>>;
using GameListPtr = std::shared_ptr<const GameList>;
using ShotPool = std::vector<std::string>;
using ShotPoolPtr = std::shared_ptr<const ShotPool>;

}  // namespace vyr
