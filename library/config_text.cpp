#include "library/config_text.h"

#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "library/json_pieces.h"
#include "library/store.h"

namespace vyr {

namespace {

// All guarded by CONFIG_LOCK. `kept` holds, in the config's member order as
// of the last save, every member's key and its text (null: not made yet).
// Special sections are made anew at every save; their kept text tells
// whether they changed.
// `changed` holds the keys edited since, whose texts are stale.
struct Kept {
  std::string key;
  std::shared_ptr<const std::string> text;
};
std::vector<Kept> kept;
std::unordered_set<std::string> changed;
bool all_changed = true;
// The lengths of the keys in `changed`: most members' keys differ in length
// from the one or two edited since the last save, so a save asks the set
// about few of the library's keys.
std::bitset<64> changed_sizes;
bool changed_long = false;

bool is_changed(const std::string& key) {
  if (changed.empty()) return false;
  if (key.size() < changed_sizes.size() ? !changed_sizes[key.size()] : !changed_long) return false;
  return changed.count(key) != 0;
}

void forget_changes() {
  changed.clear();
  changed_sizes.reset();
  changed_long = false;
}

// Lines `kept` up with CONFIG's members, keeping the texts of entries still
// there. Most saves find the same keys in the same order, or new entries
// after them, and compare each key once instead of looking it up.
void align_kept(const json::object_t& members) {
  bool prefix = !all_changed && kept.size() <= members.size();
  for (size_t i = 0; prefix && i < kept.size(); ++i) prefix = kept[i].key == members.begin()[i].first;
  if (!prefix) {
    std::unordered_map<std::string, std::shared_ptr<const std::string>> old;
    if (!all_changed) {
      old.reserve(kept.size());
      for (auto& k : kept) old.emplace(std::move(k.key), std::move(k.text));
    }
    kept.clear();
    kept.reserve(members.size());
    for (const auto& [key, value] : members) {
      auto it = old.find(key);
      kept.push_back({key, it == old.end() ? nullptr : std::move(it->second)});
    }
  } else {
    for (size_t i = kept.size(); i < members.size(); ++i) kept.push_back({members.begin()[i].first, nullptr});
  }
  // Every entry not made yet has no text now, so it is made below.
  all_changed = false;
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

bool checking_saves() {
  static const bool on = [] {
    const char* v = std::getenv("VYR_CHECK_SAVES");
    return v && *v && std::string_view(v) != "0";
  }();
  return on;
}

void mark_config_changed(const std::string& key) {
  if (all_changed) return;
  changed.insert(key);
  if (key.size() < changed_sizes.size())
    changed_sizes.set(key.size());
  else
    changed_long = true;
}

void mark_config_changed() {
  all_changed = true;
  forget_changes();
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
  const auto& members = CONFIG.get_ref<const json::object_t&>();
  align_kept(members);
  t.members.reserve(members.size());
  std::string scratch;
  bool unusual = false;
  for (size_t i = 0; i < members.size(); ++i) {
    const auto& [key, value] = members.begin()[i];
    Kept& k = kept[i];
    std::shared_ptr<const std::string> text;
    // Special sections are few and small: made anew every time, so the many
    // places that edit them need not say so.
    if (is_special_key(key)) {
      text = member_text(scratch, key, value);
      k.text = text;
    } else {
      if (!k.text || is_changed(key)) k.text = member_text(scratch, key, value);
      text = k.text;
    }
    if (!text) {
      unusual = true;
      break;
    }
    t.members.push_back(std::move(text));
  }
  if (unusual) {
    // The entries after the unusual one were not made: keep them noted.
    t.members.clear();
    t.whole = std::make_shared<const std::string>(dump_pretty(CONFIG));
    return t;
  }
  forget_changes();
  if (checking_saves()) {
    std::string expected = dump_pretty(CONFIG);
    if (joined(t) != expected) mismatch(t, expected);
  }
  return t;
}

std::optional<std::vector<ConfigChange>> take_config_changes() {
  if (all_changed || !CONFIG.is_object()) return std::nullopt;
  const auto& members = CONFIG.get_ref<const json::object_t&>();
  // Walk the kept keys beside the members: a kept key not at its place is
  // gone, and the members after the last kept one are new. When it is not
  // gone but elsewhere, the order changed.
  constexpr size_t kMostGone = 64;
  std::vector<size_t> gone;
  size_t j = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (j < members.size() && kept[i].key == members.begin()[j].first) {
      ++j;
      continue;
    }
    if (gone.size() == kMostGone) return std::nullopt;
    gone.push_back(i);
  }
  for (size_t g : gone)
    if (CONFIG.contains(kept[g].key)) return std::nullopt;

  // New texts of kept members (by index in `kept`) and of new members.
  std::vector<std::pair<size_t, std::shared_ptr<const std::string>>> remade;
  std::vector<std::shared_ptr<const std::string>> added;
  std::string scratch;
  size_t g = 0;
  j = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (g < gone.size() && gone[g] == i) {
      ++g;
      continue;
    }
    const auto& [key, value] = members.begin()[j++];
    const Kept& k = kept[i];
    if (!k.text || is_special_key(key) || is_changed(key)) {
      auto text = member_text(scratch, key, value);
      if (!text) return std::nullopt;
      if (!k.text || *k.text != *text) remade.emplace_back(i, std::move(text));
    }
  }
  for (; j < members.size(); ++j) {
    const auto& [key, value] = members.begin()[j];
    auto text = member_text(scratch, key, value);
    if (!text) return std::nullopt;
    added.push_back(std::move(text));
  }

  // Nothing can fail now: the kept texts become the new ones.
  std::vector<ConfigChange> out;
  out.reserve(gone.size() + remade.size() + added.size());
  for (size_t i : gone) out.push_back({kept[i].key, nullptr});
  for (auto& [i, text] : remade) {
    kept[i].text = text;
    out.push_back({kept[i].key, std::move(text)});
  }
  if (!gone.empty()) {
    size_t to = 0;
    g = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
      if (g < gone.size() && gone[g] == i) {
        ++g;
        continue;
      }
      if (to != i) kept[to] = std::move(kept[i]);
      ++to;
    }
    kept.resize(to);
  }
  for (auto& text : added) {
    kept.push_back({members.begin()[kept.size()].first, text});
    out.push_back({kept.back().key, std::move(text)});
  }
  forget_changes();
  return out;
}

}  // namespace vyr
