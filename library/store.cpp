#include "library/store.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>

#include "library/atomic_writer.h"
#include "library/config_text.h"
#include "library/fsutil.h"
#include "library/names.h"
#include "library/paths.h"
#include "library/text.h"
#include "platform/platform.h"

namespace vyr {

json CONFIG = json::object();
std::mutex CONFIG_LOCK;
json CACHE = json::object();
std::mutex CACHE_LOCK;

bool is_special_key(std::string_view key) {
  return std::find(CONFIG_SPECIAL.begin(), CONFIG_SPECIAL.end(), key) != CONFIG_SPECIAL.end();
}

// Keeps the bytes of a config file that could not be parsed under another
// name before anything overwrites it.
static void keep_unreadable_copy(const std::string& bytes) {
  fs::path aside = BASE_DIR / ".vyrlibrary.unreadable.json";
  if (auto old = read_file(aside); old && *old == bytes) return;
  std::error_code ec;
  if (fs::exists(aside, ec)) {
    aside = BASE_DIR / (".vyrlibrary.unreadable-" + std::to_string(std::time(nullptr)) + ".json");
    if (auto old = read_file(aside); old && *old == bytes) return;
  }
  if (atomic_write(aside, bytes)) platform::hide_path(aside);
}

// The config file (`keep_if_broken`) is read with its games' session lists
// packed.
static json read_object_file(const fs::path& p, bool keep_if_broken) {
  auto bytes = read_file(p);
  if (!bytes) return json::object();
  json j = parse_exact_or_discard(*bytes, keep_if_broken);
  if (j.is_discarded() || !j.is_object()) {
    bool blank = std::all_of(bytes->begin(), bytes->end(), [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
    if (keep_if_broken && !blank) keep_unreadable_copy(*bytes);
    return json::object();
  }
  return j;
}

void load_config() {
  json loaded = read_object_file(CONFIG_PATH, true);
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG = std::move(loaded);
    mark_config_changed();
    migrate_config();
  }
  // Parsing left the file's text and the old tree free in the heap.
  platform::release_free_memory();
}

// Saves are counted: `noted` is the number of the last change noted by
// save_config_later, `written` the last one known to be in the file after a
// write ended, `stored` the last one a successful write holds. FILE_LOCK keeps
// writes of the file in the order their texts were made; it is taken while
// CONFIG_LOCK is held and kept after it is released, never the other way round.
namespace {
std::mutex SAVE_LOCK;
std::condition_variable SAVE_DONE;
std::uint64_t noted = 0, written = 0, stored = 0;
bool writing = false;
std::mutex FILE_LOCK;

// One save of the config file, made in two steps: `start` takes CONFIG's
// text (the caller holds CONFIG_LOCK, so the file holds one consistent
// state; only the entries changed since the last save are made anew);
// `finish` writes it, flushes it to disk and puts it in place, and needs no
// lock but FILE_LOCK.
class ConfigSave {
 public:
  void start() { text_ = take_config_text(); }

  bool finish() {
    AtomicWriter file(CONFIG_PATH);
    bool ok = text_.write_to([&](std::string_view piece) { return file.write(piece); }, kPiece) && file.commit();
    text_ = ConfigText();
    if (ok) platform::hide_path(CONFIG_PATH);
    return ok;
  }

 private:
  // Large enough to take few system calls, small enough to come from (and
  // go back to) the heap's warm pages.
  static constexpr size_t kPiece = 256 * 1024;
  ConfigText text_;
};

void finish_write(std::uint64_t upto, bool ok) {
  std::lock_guard sl(SAVE_LOCK);
  written = std::max(written, upto);
  if (ok) stored = std::max(stored, upto);
}
}  // namespace

bool save_config() {
  std::uint64_t upto;
  {
    std::lock_guard sl(SAVE_LOCK);
    upto = noted;
  }
  std::lock_guard fl(FILE_LOCK);
  ConfigSave save;
  save.start();
  bool ok = save.finish();
  // Every change noted so far is in CONFIG, so this write holds them too.
  finish_write(upto, ok);
  SAVE_DONE.notify_all();
  return ok;
}

std::uint64_t save_config_later() {
  std::lock_guard sl(SAVE_LOCK);
  return ++noted;
}

bool wait_config_saved(std::uint64_t ticket) {
  std::unique_lock sl(SAVE_LOCK);
  while (written < ticket) {
    if (writing) {
      SAVE_DONE.wait(sl);
      continue;
    }
    // Nobody is writing: this thread writes everything noted so far.
    writing = true;
    sl.unlock();
    std::uint64_t upto;
    ConfigSave save;
    std::unique_lock<std::mutex> fl(FILE_LOCK, std::defer_lock);
    {
      std::lock_guard lk(CONFIG_LOCK);
      {
        std::lock_guard inner(SAVE_LOCK);
        upto = noted;
      }
      fl.lock();
      save.start();
    }
    bool ok = save.finish();
    fl.unlock();
    finish_write(upto, ok);
    sl.lock();
    writing = false;
    SAVE_DONE.notify_all();
  }
  return stored >= ticket;
}

void load_cache() {
  json loaded = read_object_file(CACHE_PATH, false);
  std::lock_guard lk(CACHE_LOCK);
  CACHE = std::move(loaded);
  for (const char* m : {"thumbs", "glow"})
    if (!CACHE.contains(m) || !CACHE[m].is_object()) CACHE[m] = json::object();
}

void save_cache() {
  if (atomic_write(CACHE_PATH, dump_line(CACHE))) platform::hide_path(CACHE_PATH);
}

static double number_or_zero(const json& obj, const char* key) { return num_or(obj, key, 0); }

void migrate_config() {
  if (!CONFIG.is_object() || CONFIG.empty()) return;
  // Keys of one object are unique, so only a path-shaped key can change or
  // merge anything: without one, the copy below (the whole config again, at
  // every start) is not made.
  bool path_shaped = false;
  for (auto& [name, value] : CONFIG.items())
    if (!is_special_key(name) && name.find_first_of("/\\") != std::string::npos) path_shaped = true;
  if (!path_shaped) return;
  json out = json::object();
  bool changed = false;
  for (auto& [name, value] : CONFIG.items()) {
    if (is_special_key(name)) {
      out[name] = value;
      continue;
    }
    std::string cut = name;
    std::replace(cut.begin(), cut.end(), '\\', '/');
    if (auto slash = cut.rfind('/'); slash != std::string::npos) cut = cut.substr(slash + 1);
    if (cut != name) changed = true;
    auto it = out.find(cut);
    if (it == out.end()) {
      out[cut] = value;
      continue;
    }
    if (!value.is_object()) continue;
    if (!it->is_object()) {
      *it = value;
      changed = true;
      continue;
    }
    json& earlier = *it;
    for (const char* k : {"playtime", "played"}) {
      double a = number_or_zero(earlier, k), b = number_or_zero(value, k);
      if (b > a) earlier[k] = value[k];
    }
    for (auto& [k, v] : value.items()) {
      if (k == "playtime" || k == "played") continue;
      auto e = earlier.find(k);
      if (e == earlier.end() || !json_truthy(*e)) earlier[k] = v;
    }
    changed = true;
  }
  if (!changed) return;
  CONFIG = std::move(out);
  mark_config_changed();
  save_config();
}

bool merge_cache(std::string_view body) {
  json j = parse_or_discard(body);
  if (j.is_discarded() || !j.is_object()) return false;
  std::lock_guard lk(CACHE_LOCK);
  for (const char* m : {"thumbs", "glow"}) {
    auto it = j.find(m);
    if (it == j.end() || !it->is_object()) continue;
    json& map = CACHE[m];
    if (!map.is_object()) map = json::object();
    for (auto& [k, v] : it->items()) map[k] = v;
    if (map.size() > CACHE_MAX) {
      json kept = json::object();
      size_t skip = map.size() - CACHE_KEEP, n = 0;
      for (auto& [k, v] : map.items())
        if (n++ >= skip) kept[k] = std::move(v);
      map = std::move(kept);
    }
  }
  save_cache();
  return true;
}

std::string game_key(const fs::path& folder) {
  fs::path p = folder.lexically_normal();
  if (!p.has_filename() && p.has_parent_path()) p = p.parent_path();
  return to_lower(p.filename().string());
}

std::string stable_key(std::string_view folder_name) {
  std::string k = alnum_key(pretty_name(folder_name, ""));
  return k.empty() ? to_lower(folder_name) : k;
}

const json& game_config(const std::string& key) {
  static const json empty = json::object();
  auto it = CONFIG.find(key);
  return it != CONFIG.end() && it->is_object() ? *it : empty;
}

}  // namespace vyr
