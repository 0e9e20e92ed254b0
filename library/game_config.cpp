/*
 * Hands out references into the shared CONFIG for editing game entries, singly or in bulk, and
 * clears entries left empty. Fetching an entry marks its key as changed at once, because the edit
 * comes later through the reference. Dropping comes last, since it moves other members in memory.
 */
#include "library/game_config.h"

#include <algorithm>
#include <unordered_map>

#include "library/store.h"

namespace vyr {

json& game_section(const std::string& key) {
  if (!CONFIG.is_object()) {
    CONFIG = json::object();
    mark_config_changed();
  }
  mark_config_changed(key);
  json& s = CONFIG[key];
  if (!s.is_object()) s = json::object();
  return s;
}

// Marks nothing itself: a section from game_section() or game_sections() was marked when fetched.
void set_or_remove(json& section, const char* member, json value, bool keep) {
  if (keep)
    section[member] = std::move(value);
  else
    section.erase(member);
}

void drop_if_empty(const std::string& key) {
  if (!CONFIG.is_object()) return;
  auto it = CONFIG.find(key);
  if (it != CONFIG.end() && it->is_object() && it->empty()) {
    CONFIG.erase(key);
    mark_config_changed(key);
  }
}

std::vector<json*> game_sections(const std::vector<std::string>& keys) {
  if (!CONFIG.is_object()) {
    CONFIG = json::object();
    mark_config_changed();
  }
  for (const auto& key : keys) mark_config_changed(key);
  // ordered_json keeps its members in a vector: index it once, add the
  // missing members without a search each.
  auto& members = static_cast<json::object_t::Container&>(CONFIG.get_ref<json::object_t&>());
  std::unordered_map<std::string, size_t> at;
  at.reserve(members.size() + keys.size());
  for (size_t k = 0; k < members.size(); ++k) at.emplace(members[k].first, k);
  size_t missing = 0;
  for (const auto& key : keys)
    if (!is_special_key(key) && !at.count(key)) {
      // Positions are given out before anything is appended: with 5 members, missing keys a and b
      // get 5 and 6.
      at.emplace(key, members.size() + missing);
      ++missing;
    }
  members.reserve(members.size() + missing);
  // Appends a key only when its position is the next free one. For a, b, a the second a still has
  // 5 while the size is 7, so a repeat adds nothing.
  for (const auto& key : keys)
    if (!is_special_key(key) && at[key] == members.size()) members.emplace_back(key, json::object());
  std::vector<json*> out;
  out.reserve(keys.size());
  for (const auto& key : keys) {
    if (is_special_key(key)) {
      // The null keeps the result in step with `keys`, index for index.
      out.push_back(nullptr);
      continue;
    }
    json& entry = members[at[key]].second;
    if (!entry.is_object()) entry = json::object();
    out.push_back(&entry);
  }
  return out;
}

void drop_empty(const std::unordered_set<std::string>& keys) {
  if (!CONFIG.is_object() || keys.empty()) return;
  auto& members = static_cast<json::object_t::Container&>(CONFIG.get_ref<json::object_t&>());
  auto gone = [&](const auto& m) { return m.second.is_object() && m.second.empty() && keys.count(m.first); };
  if (std::none_of(members.begin(), members.end(), gone)) return;
  // Keys are const inside the vector: build the kept members anew.
  json::object_t::Container kept;
  kept.reserve(members.size());
  for (auto& m : members) {
    if (!gone(m))
      kept.emplace_back(m.first, std::move(m.second));
    else
      mark_config_changed(m.first);
  }
  // The old vector dies with `kept` on return, so pointers fetched earlier end here.
  members.swap(kept);
}

}  // namespace vyr
