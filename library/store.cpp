#include "library/store.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "library/atomic_writer.h"
#include "library/config_journal.h"
#include "library/config_text.h"
#include "library/fsutil.h"
#include "library/names.h"
#include "library/paths.h"
#include "library/text.h"
#include "platform/fileio.h"
#include "platform/platform.h"
#include "platform/u8path.h"

namespace vyr {

json CONFIG = json::object();
std::mutex CONFIG_LOCK;
json CACHE = json::object();
std::mutex CACHE_LOCK;

bool is_special_key(std::string_view key) {
  return std::find(CONFIG_SPECIAL.begin(), CONFIG_SPECIAL.end(), key) != CONFIG_SPECIAL.end();
}

// Keeps `bytes` (a config file or journal that could not be used) under
// another name before anything overwrites or removes them. False when they
// could not be kept.
static bool keep_unreadable_copy(const std::string& bytes, const std::string& stem, const std::string& ext) {
  fs::path aside = BASE_DIR / (stem + ext);
  if (auto old = read_file(aside); old && *old == bytes) return true;
  std::error_code ec;
  if (fs::exists(aside, ec)) {
    aside = BASE_DIR / (stem + "-" + std::to_string(std::time(nullptr)) + ext);
    if (auto old = read_file(aside); old && *old == bytes) return true;
  }
  if (!atomic_write(aside, bytes)) return false;
  platform::hide_path(aside);
  return true;
}

// The config file (`keep_if_broken`) is read with its games' session lists
// packed. `usable` tells whether the bytes gave an object.
static json object_from_bytes(const std::optional<std::string>& bytes, bool keep_if_broken, bool* usable = nullptr) {
  if (usable) *usable = false;
  if (!bytes) return json::object();
  json j = parse_exact_or_discard(*bytes, keep_if_broken);
  if (j.is_discarded() || !j.is_object()) {
    bool blank = std::all_of(bytes->begin(), bytes->end(), [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
    if (keep_if_broken && !blank) keep_unreadable_copy(*bytes, ".vyrlibrary.unreadable", ".json");
    return json::object();
  }
  if (usable) *usable = true;
  return j;
}

static json read_object_file(const fs::path& p, bool keep_if_broken) {
  return object_from_bytes(read_file(p), keep_if_broken);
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

// The journal, guarded by FILE_LOCK. An edit's save may append to it only
// while `journal_ok`: the last full save put `full_path` in place with
// `last_full` bytes, no older journal is left, and no write failed since (a
// failed write leaves the file, or the journal's end, behind the kept texts,
// so the next save must be whole). `journal_on_disk`: a journal may exist,
// for the next full save to remove once it holds its changes.
JournalWriter journal;
bool journal_ok = false;
bool journal_on_disk = false;
// A journal that could neither be replayed nor kept aside stays where it
// is: nothing may remove or overwrite it in this run.
bool journal_stuck = false;
std::uint64_t last_full = 0;
fs::path full_path;
// Rewriting a long journal at the next start would take long, and a full
// save then costs little next to the journal's size.
constexpr std::uint64_t kJournalMost = 4u << 20;

std::uint64_t initial_journal_threshold() {
  if (const char* v = std::getenv("VYR_JOURNAL_FROM"); v && *v) return std::strtoull(v, nullptr, 10);
  return 1u << 20;
}
std::atomic<std::uint64_t> journal_from{initial_journal_threshold()};
std::atomic<std::int64_t> fold_idle_ms{2000}, fold_most_ms{12000};

fs::path journal_path() { return BASE_DIR / ".vyrlibrary.journal"; }

// A journal is being written or may be on disk: a fold has work to do.
bool journal_pending() { return journal.is_open() || journal_on_disk; }

bool journal_ready() {
  return journal_ok && !journal_stuck && full_path == CONFIG_PATH && last_full >= journal_from.load() &&
         journal.size() < kJournalMost;
}

// The background fold: a full save shortly after the edits stop, and now and
// then while they go on, so the journal stays short.
struct Folder {
  std::mutex lock;
  std::condition_variable wake;
  std::optional<std::chrono::steady_clock::time_point> first, last;  // batches since the last full save
  bool running = false;
};
// Never destroyed: its thread runs until the process ends.
Folder& folder() {
  static Folder* f = new Folder;
  return *f;
}
bool fold_journal_now();

void fold_loop() {
  Folder& f = folder();
  std::unique_lock l(f.lock);
  for (;;) {
    if (!f.first) {
      f.wake.wait(l);
      continue;
    }
    auto due = std::min(*f.last + std::chrono::milliseconds(fold_idle_ms.load()),
                        *f.first + std::chrono::milliseconds(fold_most_ms.load()));
    if (std::chrono::steady_clock::now() < due) {
      f.wake.wait_until(l, due);
      continue;
    }
    l.unlock();
    bool ok = fold_journal_now();
    l.lock();
    // A fold that failed is not tried again here: every save is whole until
    // one works, and that one folds the journal.
    if (!ok) f.first.reset(), f.last.reset();
  }
}

void note_batch() {
  Folder& f = folder();
  std::lock_guard l(f.lock);
  auto now = std::chrono::steady_clock::now();
  if (!f.first) f.first = now;
  f.last = now;
  if (!f.running) {
    f.running = true;
    std::thread(fold_loop).detach();
  }
  f.wake.notify_one();
}

void forget_batches() {
  Folder& f = folder();
  std::lock_guard l(f.lock);
  f.first.reset();
  f.last.reset();
}

// After a full save is in place: the journal's changes are in the file, so
// it goes. True when no journal is left.
bool remove_journal() {
  journal.close();
  forget_batches();
  if (!journal_on_disk) return true;
  std::error_code ec;
  if (fs::remove(journal_path(), ec)) {
    // A journal seen again after a crash would be tied to the older file.
    std::error_code ignored;
    platform::sync_folder(platform::u8string(BASE_DIR), ignored);
  }
  if (ec) return false;
  journal_on_disk = false;
  return true;
}

// The first difference between what the files on disk give and what a whole
// save would have written: the program stops, naming the entry.
[[noreturn]] void journal_mismatch(const std::string& got, const std::string& expected) {
  size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  std::string key = "?";
  size_t line = expected.rfind("\n \"", at);
  if (line != std::string::npos) {
    size_t end = expected.find("\": ", line + 3);
    if (end != std::string::npos) key = expected.substr(line + 3, end - line - 3);
  }
  std::fprintf(stderr, "config save: the config file and its journal do not give the config at entry \"%s\" (changed without mark_config_changed?)\n",
               key.c_str());
  std::abort();
}

// The config file with the journal replayed must read as CONFIG did when
// the batch was taken.
void check_journal(const std::string& expected) {
  bool usable = false;
  json cfg = object_from_bytes(read_file(CONFIG_PATH), false, &usable);
  auto bytes = read_file(journal_path());
  if (!usable || (bytes && replay_journal(*bytes, config_file_tie(CONFIG_PATH), cfg) != JournalFate::replayed))
    journal_mismatch("", expected);
  std::string got = dump_pretty(cfg);
  if (got != expected) journal_mismatch(got, expected);
}

// One save of the config, made in two steps: `start` takes what to write (the
// caller holds CONFIG_LOCK, so the file holds one consistent state); `finish`
// writes it and flushes it to disk, and needs no lock but FILE_LOCK, which
// the caller holds from before `start` to after `finish`. A save is whole (the
// file written anew from CONFIG's text, only the entries changed since the
// last save made anew) or, for an edit of a large config, a batch of the
// changed entries' texts appended to the journal.
class ConfigSave {
 public:
  void start(bool may_batch) {
    if (may_batch && journal_ready()) {
      if (auto changes = take_config_changes()) {
        changes_ = std::move(*changes);
        batch_ = true;
        if (checking_saves()) expected_ = dump_pretty(CONFIG);
        return;
      }
    }
    text_ = take_config_text();
  }

  bool finish() { return batch_ ? finish_batch() : finish_whole(); }

 private:
  bool finish_whole() {
    AtomicWriter file(CONFIG_PATH);
    bool ok = text_.write_to([&](std::string_view piece) { return file.write(piece); }, kPiece) && file.commit();
    std::uint64_t size = text_.size();
    text_ = ConfigText();
    if (!ok) {
      journal_ok = false;
      return false;
    }
    platform::hide_path(CONFIG_PATH);
    journal_ok = !journal_stuck && remove_journal();
    last_full = size;
    full_path = CONFIG_PATH;
    return true;
  }

  bool finish_batch() {
    bool ok = true;
    if (!changes_.empty()) {
      journal_on_disk = true;
      ok = journal.append(journal_path(), CONFIG_PATH, changes_);
    }
    changes_.clear();
    if (!ok) {
      journal_ok = false;
      return false;
    }
    if (journal.is_open()) note_batch();
    if (!expected_.empty()) check_journal(expected_);
    expected_ = std::string();
    return true;
  }

  // Large enough to take few system calls, small enough to come from (and
  // go back to) the heap's warm pages.
  static constexpr size_t kPiece = 256 * 1024;
  ConfigText text_;
  bool batch_ = false;
  std::vector<ConfigChange> changes_;
  std::string expected_;
};

void finish_write(std::uint64_t upto, bool ok) {
  std::lock_guard sl(SAVE_LOCK);
  written = std::max(written, upto);
  if (ok) stored = std::max(stored, upto);
}

// A whole save with CONFIG_LOCK held by the caller; with `only_to_fold`,
// only when a journal is there to fold in (true otherwise).
bool save_whole_locked(bool only_to_fold) {
  std::uint64_t upto;
  {
    std::lock_guard sl(SAVE_LOCK);
    upto = noted;
  }
  std::lock_guard fl(FILE_LOCK);
  if (only_to_fold && !journal_pending()) return true;
  ConfigSave save;
  save.start(false);
  bool ok = save.finish();
  // Every change noted so far is in CONFIG, so this write holds them too.
  finish_write(upto, ok);
  SAVE_DONE.notify_all();
  return ok;
}

// The writer's turn: called with SAVE_LOCK held in `sl` and nobody writing,
// writes everything noted so far. With `fold`, the save is whole and made
// only when a journal is there to fold in (true otherwise).
bool write_turn(std::unique_lock<std::mutex>& sl, bool fold) {
  writing = true;
  sl.unlock();
  std::uint64_t upto;
  ConfigSave save;
  bool skip = false;
  std::unique_lock<std::mutex> fl(FILE_LOCK, std::defer_lock);
  {
    std::lock_guard lk(CONFIG_LOCK);
    {
      std::lock_guard inner(SAVE_LOCK);
      upto = noted;
    }
    fl.lock();
    skip = fold && !journal_pending();
    if (!skip) save.start(!fold);
  }
  bool ok = skip || save.finish();
  fl.unlock();
  if (!skip) finish_write(upto, ok);
  sl.lock();
  writing = false;
  SAVE_DONE.notify_all();
  return ok;
}

bool fold_journal_now() {
  std::unique_lock sl(SAVE_LOCK);
  // Edits waiting meanwhile wait for this turn, not on CONFIG_LOCK.
  while (writing) SAVE_DONE.wait(sl);
  return write_turn(sl, true);
}
}  // namespace

void load_config() {
  std::optional<std::string> bytes, journal_bytes;
  std::string tie;
  {
    // What the disk holds: the file and any journal. A journal this run was
    // writing is closed here and replayed like one a crash left; the save
    // after loading folds it in.
    std::lock_guard fl(FILE_LOCK);
    journal.close();
    journal_ok = false;
    bytes = read_file(CONFIG_PATH);
    tie = config_file_tie(CONFIG_PATH);
    if (!journal_stuck) journal_bytes = read_file(journal_path());
    if (journal_bytes) journal_on_disk = true;
  }
  bool usable = false;
  json loaded = object_from_bytes(bytes, true, &usable);
  if (journal_bytes) {
    // Onto a config that did not load, nothing is replayed: both are kept.
    JournalFate fate = replay_journal(*journal_bytes, usable ? tie : std::string(), loaded);
    if (fate != JournalFate::replayed) {
      std::lock_guard fl(FILE_LOCK);
      if (!keep_unreadable_copy(*journal_bytes, ".vyrlibrary.journal.unreadable", "")) {
        journal_on_disk = false;
        journal_stuck = true;
      }
    }
  }
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG = std::move(loaded);
    mark_config_changed();
    migrate_config();
    // The replayed changes go into the file, and the journal goes.
    if (journal_bytes) save_config();
  }
  // Parsing left the file's text and the old tree free in the heap.
  platform::release_free_memory();
}

bool save_config() { return save_whole_locked(false); }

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
    write_turn(sl, false);
  }
  return stored >= ticket;
}

void fold_config_journal() { fold_journal_now(); }

bool fold_config_journal_locked() { return save_whole_locked(true); }

void set_config_journal_from(std::uint64_t bytes) { journal_from = bytes; }

void set_config_fold_delays(std::chrono::milliseconds idle, std::chrono::milliseconds most) {
  fold_idle_ms = idle.count();
  fold_most_ms = most.count();
  folder().wake.notify_one();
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
