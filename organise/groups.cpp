/*
 * Keeps the user's collections and series as arrays of records in two special sections of CONFIG.
 * Membership is stored in opposite ways: a game's entry lists the ids of its collections, while a
 * series record lists the keys of its games, each key in one series at most. Most edits take a
 * copy of the array, change it, store it back and return it. Nothing here locks CONFIG_LOCK or
 * calls a save, so the caller holds the lock around the edit and saves afterwards.
 */
#include "organise/groups.h"

#include <algorithm>
#include <unordered_set>

#include "library/game_config.h"
#include "library/store.h"
#include "library/text.h"

namespace vyr {

namespace {

const char* const COLLECTIONS = "_collections";
const char* const SERIES = "_series";

// Returns a copy, so edits count only after store(). A section that is missing or not an array
// reads as an empty list.
json registry(const char* section) {
  if (!CONFIG.is_object()) return json::array();
  auto it = CONFIG.find(section);
  return it != CONFIG.end() && it->is_array() ? *it : json::array();
}

void store(const char* section, json list) {
  if (!CONFIG.is_object()) {
    CONFIG = json::object();
    mark_config_changed();
  }
  // Special sections are made anew at every save, so this change needs no mark.
  CONFIG[section] = std::move(list);
}

// Only a whole-number id counts. A record without one gives nullopt, which equals no id, so
// lookups pass over it and without() keeps it.
std::optional<std::int64_t> id_of(const json& record) {
  if (!record.is_object()) return std::nullopt;
  auto it = record.find("id");
  if (it == record.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

// The pointer leads into `list` and is good only until records are added or removed.
json* find_mut(json& list, std::int64_t id) {
  for (auto& rec : list)
    if (id_of(rec) == id) return &rec;
  return nullptr;
}

json without(const json& list, std::int64_t id) {
  json out = json::array();
  for (const auto& rec : list)
    if (id_of(rec) != id) out.push_back(rec);
  return out;
}

bool has_keys(const json& series) {
  if (!series.is_object()) return false;
  auto it = series.find("keys");
  return it != series.end() && it->is_array() && !it->empty();
}

// Drops every series left without members; true when one went.
bool drop_empty_series(json& list) {
  // Records that are not objects, or whose "keys" is not an array, go as well.
  json kept = json::array();
  for (auto& s : list)
    if (has_keys(s)) kept.push_back(std::move(s));
  const bool changed = kept.size() != list.size();
  list = std::move(kept);
  return changed;
}

// Removes every occurrence of `key` from the series' members.
bool erase_key(json& series, const std::string& key) {
  if (!series.is_object()) return false;
  auto it = series.find("keys");
  if (it == series.end() || !it->is_array()) return false;
  const size_t before = it->size();
  json kept = json::array();
  for (auto& k : *it)
    if (!(k.is_string() && k.get_ref<const std::string&>() == key)) kept.push_back(std::move(k));
  *it = std::move(kept);
  return it->size() != before;
}

// has_keys comes first because a const json must not be indexed by a key it lacks.
bool holds_key(const json& series, const std::string& key) {
  if (!has_keys(series)) return false;
  for (const auto& k : series["keys"])
    if (k.is_string() && k.get_ref<const std::string&>() == key) return true;
  return false;
}

// Adds a record under the next id and stores the list.
json append(const char* section, json fields) {
  // The new record is the last one of the returned list, which is how a caller can learn its id.
  json list = registry(section);
  json rec = {{"id", next_id(list)}};
  for (auto& [k, v] : fields.items()) rec[k] = std::move(v);
  list.push_back(std::move(rec));
  store(section, list);
  return list;
}

json drop(const char* section, std::int64_t id) {
  json list = without(registry(section), id);
  store(section, list);
  return list;
}

// An unknown id stores nothing and returns the list unchanged.
json rename(const char* section, std::int64_t id, const std::string& name) {
  json list = registry(section);
  if (json* rec = find_mut(list, id)) {
    (*rec)["name"] = name;
    store(section, list);
  }
  return list;
}

}  // namespace

json collections_registry() { return registry(COLLECTIONS); }
json series_registry() { return registry(SERIES); }

// One above the largest id: 1, 2 and 5 give 6, and an empty list gives 1. After 5 is deleted the
// next id is 3, so ids can come back.
std::int64_t next_id(const json& list) {
  std::int64_t top = 0;
  for (const auto& rec : list) top = std::max(top, id_of(rec).value_or(0));
  return top + 1;
}

// The result points into the caller's list, which must outlive it.
const json* find_group(const json& list, std::int64_t id) {
  for (const auto& rec : list)
    if (id_of(rec) == id) return &rec;
  return nullptr;
}

// Trimmed before the cut, so leading blanks do not use up the limit; the cut itself may still
// leave a blank at the end.
std::string group_name(const std::string& text, size_t most) { return cut_chars(trim(text), most); }

// ---- Collections ----

json create_collection(const std::string& name) { return append(COLLECTIONS, {{"name", name}}); }

json rename_collection(std::int64_t id, const std::string& name) { return rename(COLLECTIONS, id, name); }

json delete_collection(std::int64_t id) {
  // Goes first also because store() makes CONFIG an object, which the loop below relies on.
  json list = drop(COLLECTIONS, id);
  // Every entry, also of games that are archived or gone, so an id given
  // again later never finds old members.
  for (auto& [key, entry] : CONFIG.items()) {
    if (is_special_key(key) || !entry.is_object()) continue;
    auto it = entry.find("collections");
    if (it == entry.end() || !it->is_array()) continue;
    // Noted for each entry with a collections list, whether or not it holds this id.
    mark_config_changed(key);
    json kept = json::array();
    for (auto& c : *it)
      if (!(c.is_number_integer() && c.get<std::int64_t>() == id)) kept.push_back(std::move(c));
    if (kept.empty())
      entry.erase("collections");
    else
      *it = std::move(kept);
  }
  return list;
}

std::vector<std::int64_t> entry_collections(const json& entry) {
  std::vector<std::int64_t> ids;
  if (!entry.is_object()) return ids;
  auto it = entry.find("collections");
  if (it == entry.end() || !it->is_array()) return ids;
  for (const auto& c : *it)
    if (c.is_number_integer()) ids.push_back(c.get<std::int64_t>());
  return ids;
}

std::vector<std::int64_t> toggle_collection(const std::string& key, std::int64_t id) {
  json& entry = game_section(key);
  json ids = entry.contains("collections") && entry["collections"].is_array() ? entry["collections"] : json::array();
  json kept = json::array();
  for (const auto& c : ids)
    if (!(c.is_number_integer() && c.get<std::int64_t>() == id)) kept.push_back(c);
  // Equal sizes mean the id was not there, so it is added: with [1, 3], toggling 3 gives [1] and
  // toggling 5 gives [1, 3, 5].
  if (kept.size() == ids.size()) kept.push_back(id);
  set_or_remove(entry, "collections", kept, !kept.empty());
  // Read before drop_if_empty, which may remove the entry that `entry` refers to.
  std::vector<std::int64_t> out = entry_collections(entry);
  drop_if_empty(key);
  return out;
}

// Returns false when the id is there already. The entry's key is not known here, so the caller
// notes the change.
bool add_collection_id(json& entry, std::int64_t id) {
  json& ids = entry["collections"];
  if (!ids.is_array()) ids = json::array();
  for (const auto& c : ids)
    if (c.is_number_integer() && c.get<std::int64_t>() == id) return false;
  ids.push_back(id);
  return true;
}

// ---- Series ----

bool _series_detach(const std::string& key) {
  json list = series_registry();
  bool changed = false;
  // erase_key stands left of the || so that it still runs for the later series once one has
  // changed.
  for (auto& s : list) changed = erase_key(s, key) || changed;
  changed = drop_empty_series(list) || changed;
  if (changed) store(SERIES, list);
  return changed;
}

bool _series_rekey(const std::string& old_key, const std::string& new_key) {
  if (old_key == new_key) return false;
  json list = series_registry();
  // Looked up before any edit: when no series holds the old key, the new key must keep its place.
  bool held = false;
  for (const auto& s : list) held = held || holds_key(s, old_key);
  if (!held) return false;
  // A key belongs to one series at most: the old key's place wins.
  for (auto& s : list) erase_key(s, new_key);
  // Replaced in place, so the order stays: [new, x, old] lost its "new" above and becomes [x,
  // new].
  for (auto& s : list) {
    if (!has_keys(s)) continue;
    for (auto& k : s["keys"])
      if (k.is_string() && k.get_ref<const std::string&>() == old_key) k = new_key;
  }
  drop_empty_series(list);
  store(SERIES, list);
  return true;
}

// Gives nullopt only when the body is not a JSON object. An empty name or an empty key list still
// makes a draft, left for the caller to judge.
std::optional<SeriesDraft> parse_series_draft(const std::string& body) {
  json data = parse_or_discard(body);
  if (data.is_discarded() || !data.is_object()) return std::nullopt;
  SeriesDraft d;
  d.name = group_name(json_text(data.contains("name") ? data["name"] : json()), SERIES_NAME_MAX);
  std::unordered_set<std::string> seen;
  if (data.contains("keys") && data["keys"].is_array())
    for (const auto& k : data["keys"]) {
      if (!json_truthy(k)) continue;
      std::string key = json_text(k);
      // A key listed twice is still one game.
      if (seen.insert(key).second) d.keys.push_back(std::move(key));
    }
  return d;
}

json create_series(const SeriesDraft& draft) {
  // Each detach stores its result, and append() then reads the registry afresh, so series emptied
  // by this are gone before the new id is chosen.
  for (const auto& key : draft.keys) _series_detach(key);
  return append(SERIES, {{"name", draft.name}, {"keys", draft.keys}});
}

json rename_series(std::int64_t id, const std::string& name) { return rename(SERIES, id, name); }

// Members live inside the record, so unlike delete_collection no game entry needs cleaning.
json delete_series(std::int64_t id) { return drop(SERIES, id); }

std::optional<json> add_to_series(std::int64_t id, const std::string& key) {
  json list = series_registry();
  const json* target = find_group(list, id);
  if (!target) return std::nullopt;
  if (holds_key(*target, key)) return list;
  // The detach step, then the key joins its new series; emptied series go
  // after, so a target that had no members keeps its new one.
  for (auto& s : list) erase_key(s, key);
  // Looked up again for a pointer that can be written through. It cannot be null: the id was found
  // above, and erase_key removes members, not records.
  json& keys = (*find_mut(list, id))["keys"];
  if (!keys.is_array()) keys = json::array();
  keys.push_back(key);
  drop_empty_series(list);
  store(SERIES, list);
  return list;
}

json remove_from_series(std::int64_t id, const std::string& key) {
  json list = series_registry();
  bool changed = false;
  if (json* s = find_mut(list, id)) changed = erase_key(*s, key);
  // A series that lost its last member goes too; this also runs when the id is unknown.
  changed = drop_empty_series(list) || changed;
  if (changed) store(SERIES, list);
  return list;
}

}  // namespace vyr
