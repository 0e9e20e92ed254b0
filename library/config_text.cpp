#include "library/config_text.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "library/json_pieces.h"
#include "library/store.h"

namespace vyr {

namespace {

// All guarded by CONFIG_LOCK. `kept` holds the text of every game entry as
// of the last save; `changed` the keys edited since, whose texts are stale.
std::unordered_map<std::string, std::shared_ptr<const std::string>> kept;
std::unordered_set<std::string> changed;
bool all_changed = true;

bool checking() {
  static const bool on = [] {
    const char* v = std::getenv("VYR_CHECK_SAVES");
    return v && *v && std::string_view(v) != "0";
  }();
  return on;
}

// The member's text with its capacity fitted, as it stays in memory until
// the entry next changes. Null for a value only the JSON library writes.
std::shared_ptr<const std::string> member_text(std::string& scratch, const std::string& key, const json& value) {
  scratch.clear();
  if (!dump_member_pretty(scratch, key, value)) return nullptr;
  return std::make_shared<const std::string>(scratch);
}

std::string joined(const ConfigText& t) {
  std::string out;
  out.reserve(t.size());
  t.write_to(
      [&](std::string_view piece) {
        out += piece;
        return true;
      },
      64 * 1024);
  return out;
}

[[noreturn]] void mismatch(const ConfigText& t, const std::string& expected) {
  // Name the first member whose text is stale.
  std::string key = "?";
  size_t at = 1;
  const auto& members = CONFIG.get_ref<const json::object_t&>();
  size_t k = 0;
  for (const auto& [name, value] : members) {
    if (k >= t.members.size()) break;
    at += k == 0 ? 2 : 3;
    const std::string& m = *t.members[k++];
    if (expected.compare(at, m.size(), m) != 0) {
      key = name;
      break;
    }
    at += m.size();
  }
  std::fprintf(stderr, "config save: the kept text of entry \"%s\" is stale (changed without mark_config_changed)\n",
               key.c_str());
  std::abort();
}

}  // namespace

void mark_config_changed(const std::string& key) {
  if (!all_changed) changed.insert(key);
}

void mark_config_changed() {
  all_changed = true;
  changed.clear();
}

size_t ConfigText::size() const {
  if (whole) return whole->size();
  if (members.empty()) return 2;
  size_t n = 2 + members.size() * 3 - 1;
  for (const auto& m : members) n += m->size();
  return n;
}

ConfigText take_config_text() {
  ConfigText t;
  if (!CONFIG.is_object()) {
    t.whole = std::make_shared<const std::string>(dump_pretty(CONFIG));
    return t;
  }
  if (all_changed) {
    kept.clear();
    kept.reserve(CONFIG.size());
  } else {
    for (const auto& key : changed) kept.erase(key);
  }
  changed.clear();
  all_changed = false;

  const auto& members = CONFIG.get_ref<const json::object_t&>();
  t.members.reserve(members.size());
  std::string scratch;
  bool unusual = false;
  for (const auto& [key, value] : members) {
    // Special sections are few and small: made anew every time, so the many
    // places that edit them need not say so.
    if (is_special_key(key)) {
      auto text = member_text(scratch, key, value);
      if (!text) {
        unusual = true;
        break;
      }
      t.members.push_back(std::move(text));
      continue;
    }
    auto it = kept.find(key);
    if (it == kept.end()) {
      auto text = member_text(scratch, key, value);
      if (!text) {
        unusual = true;
        break;
      }
      it = kept.emplace(key, std::move(text)).first;
    }
    t.members.push_back(it->second);
  }
  if (unusual) {
    t.members.clear();
    t.whole = std::make_shared<const std::string>(dump_pretty(CONFIG));
    return t;
  }
  if (checking()) {
    std::string expected = dump_pretty(CONFIG);
    if (joined(t) != expected) mismatch(t, expected);
  }
  return t;
}

}  // namespace vyr
