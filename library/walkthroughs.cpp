/*
 * Stores, finds, moves and deletes the walkthrough PDF of a game, working out the file name from
 * the game's key each time. New files are written under the hashed name alone; the older name is
 * only read, moved or cleaned up. As several keys can share one older name, deleting or moving
 * such a file first looks through CONFIG for another game that needs it, which is why those steps
 * run under CONFIG_LOCK.
 */
#include "library/walkthroughs.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "library/fsutil.h"
#include "library/paths.h"
#include "library/store.h"
#include "library/text.h"
#include "platform/platform.h"

namespace vyr {

namespace {

// FNV-1a: stable everywhere, and ample to tell one library's keys apart.
std::string key_hash(std::string_view key) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  // Room for 16 hex digits and the closing zero; the padding keeps the width fixed.
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

// Each code point gives one ASCII character, so `most` limits bytes and characters alike: "moon é"
// becomes "moon__". Path separators turn into "_" as well.
std::string plain_chars(std::string_view key, size_t most) {
  std::string out;
  for (char32_t c : utf8_decode(key)) {
    if (out.size() == most) break;
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
                c == '-';
    out.push_back(keep ? static_cast<char>(c) : '_');
  }
  return out;
}

// Whether an attached game other than `a` and `b` reads the older file name
// `legacy`. The caller holds CONFIG_LOCK.
bool legacy_shared(const std::string& legacy, const std::string& a, const std::string& b) {
  if (!CONFIG.is_object()) return false;
  for (const auto& [k, v] : CONFIG.items())
    if (k != a && k != b && !is_special_key(k) && walkthrough_attached(v) && walkthrough_legacy_name(k) == legacy)
      return true;
  return false;
}

// A failed lookup counts as no file.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

fs::path walkthrough_dir() { return BASE_DIR / ".vyrlib_walkthroughs"; }

std::string walkthrough_file_name(std::string_view key) {
  return plain_chars(key, 60) + "-" + key_hash(key) + ".pdf";
}

std::string walkthrough_legacy_name(std::string_view key) {
  std::string out = plain_chars(key, 80);
  return (out.empty() ? "x" : out) + ".pdf";
}

// Only a missing value, null and false mean not attached; 0 or an empty string counts as attached.
bool walkthrough_attached(const json& entry) {
  if (!entry.is_object()) return false;
  auto it = entry.find("walkthrough");
  return it != entry.end() && !it->is_null() && !(it->is_boolean() && !it->get<bool>());
}

std::optional<fs::path> find_walkthrough(const std::string& key, bool attached) {
  fs::path own = walkthrough_dir() / walkthrough_file_name(key);
  if (is_file(own)) return own;
  // The flag is needed because the older name alone proves nothing: "a b" and "a_b" both give
  // "a_b.pdf".
  fs::path legacy = walkthrough_dir() / walkthrough_legacy_name(key);
  if (attached && is_file(legacy)) return legacy;
  return std::nullopt;
}

bool store_walkthrough(const std::string& key, std::string_view pdf, std::string& error) {
  static std::atomic<unsigned> seq{0};
  const fs::path dir = walkthrough_dir();
  std::error_code ec;
  fs::create_directories(dir, ec);
  platform::hide_path(dir);
  const fs::path target = dir / walkthrough_file_name(key);
  fs::path tmp = target;
  // The counter gives concurrent calls in this process different temporary names, ending in
  // ".0.part", ".1.part" and so on.
  tmp += "." + std::to_string(seq++) + ".part";
  if (atomic_write(target, pdf, ec, tmp)) return true;
  error = ec ? ec.message() : "could not write the walkthrough";
  return false;
}

void forget_legacy_walkthrough_locked(const std::string& key) {
  const std::string legacy = walkthrough_legacy_name(key);
  std::error_code ec;
  if (!legacy_shared(legacy, key, key)) fs::remove(walkthrough_dir() / legacy, ec);
}

void remove_walkthrough_locked(const std::string& key) {
  std::error_code ec;
  fs::remove(walkthrough_dir() / walkthrough_file_name(key), ec);
  forget_legacy_walkthrough_locked(key);
}

// Even a dangling link at the new name counts as taken and stops the move, as a rename could
// replace it. A file of the older name gets the hashed name on the way.
void move_walkthrough_locked(const std::string& old_key, const std::string& new_key) {
  if (old_key == new_key) return;
  const fs::path dir = walkthrough_dir();
  const fs::path to = dir / walkthrough_file_name(new_key);
  std::error_code ec;
  // The new key keeps a walkthrough of its own, of either name.
  if (fs::exists(fs::symlink_status(to, ec)) || is_file(dir / walkthrough_legacy_name(new_key))) return;
  const fs::path own = dir / walkthrough_file_name(old_key);
  if (is_file(own)) {
    fs::rename(own, to, ec);
    return;
  }
  const std::string legacy = walkthrough_legacy_name(old_key);
  const fs::path from = dir / legacy;
  if (!is_file(from)) return;
  if (legacy_shared(legacy, old_key, new_key))
    fs::copy_file(from, to, ec);
  else
    fs::rename(from, to, ec);
}

void move_walkthrough(const std::string& old_key, const std::string& new_key) {
  // CONFIG_LOCK is not recursive, so a caller that already holds it must use the _locked form.
  std::lock_guard lk(CONFIG_LOCK);
  move_walkthrough_locked(old_key, new_key);
}

}  // namespace vyr
