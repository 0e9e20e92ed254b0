/*
 * Applies one edit to many games named by key. Each route checks its own parameter and hands a
 * small edit function to the shared bulk(), which matches keys to records, runs the edit on config
 * entry and record together, and saves once at the end. An edit returns false when the record
 * already holds the value, and that decides both the reported count and whether the config is
 * saved at all.
 */
#include "api/bulk_routes.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

#include "api/edit_routes.h"
#include "library/game_config.h"
#include "library/store.h"
#include "library/text.h"
#include "organise/groups.h"

namespace vyr {

namespace {

// The body's keys, each once, in order; nullopt unless it is a JSON list.
std::optional<std::vector<std::string>> body_keys(const Request& r) {
  json data = parse_or_discard(_body(r));
  if (data.is_discarded() || !data.is_array()) return std::nullopt;
  std::vector<std::string> keys;
  std::unordered_set<std::string> seen;
  // Items that are not strings, empty strings and repeats are passed over without an error: ["a",
  // "", 7, "b", "a"] gives a and b.
  for (const auto& k : data)
    if (k.is_string() && !k.get_ref<const std::string&>().empty() && seen.insert(k.get<std::string>()).second)
      keys.push_back(k.get<std::string>());
  return keys;
}

// One edit applied to every named game: `edit(entry, record)` changes the
// game's config entry (null for a game kept in memory only) and its record,
// and tells whether anything changed. `refuse()`, run under the config lock
// before any change, may turn the request down.
template <typename Refuse, typename Edit>
Reply bulk(Handler& h, const Request& r, Refuse&& refuse, Edit&& edit) {
  auto keys = body_keys(r);
  if (!keys) return text(400, "bad keys");
  std::unordered_map<std::string, std::shared_ptr<GameRecord>> by_key;
  auto games = h.games();
  {
    std::shared_lock rl(RECORDS_LOCK);
    by_key.reserve(games->size());
    // emplace does not replace, so if two games share a key the first in the list is the one
    // edited.
    for (const auto& g : *games) by_key.emplace(g->key, g);
  }
  size_t changed = 0;
  json missing = json::array();
  std::vector<std::string> found;
  std::vector<std::shared_ptr<GameRecord>> records;
  // found and records grow together, so the same position in both means the same game; the loop
  // under the locks relies on it.
  for (const auto& k : *keys) {
    auto it = by_key.find(k);
    if (it == by_key.end()) {
      missing.push_back(k);
      continue;
    }
    found.push_back(k);
    records.push_back(it->second);
  }
  // Stays 0 when nothing changed, and then the reply waits for no write.
  std::uint64_t saved = 0;
  {
    std::lock_guard lk(CONFIG_LOCK);
    if (std::optional<Reply> no = refuse()) return *no;
    // These pointers lead into the shared config and are used only while CONFIG_LOCK is held.
    std::vector<json*> entries = game_sections(found);
    {
      // Taken inside the config lock, the same order as in the single-game edits; the reverse
      // order could deadlock with them.
      std::unique_lock rl(RECORDS_LOCK);
      for (size_t k = 0; k < found.size(); ++k)
        if (edit(entries[k], *records[k])) ++changed;
    }
    // Entries left empty go, as after the single-game edits (also those just
    // made for games that changed nothing).
    drop_empty(std::unordered_set<std::string>(found.begin(), found.end()));
    if (changed) saved = save_config_later();
  }
  // Waiting after both locks are released lets other edits go on during the write.
  if (saved) wait_config_saved(saved);
  return json_reply({{"changed", changed}, {"missing", std::move(missing)}});
}

std::optional<Reply> never() { return std::nullopt; }

}  // namespace

Reply route_bulk_fav(Handler& h, const Request& r) {
  const bool v = _bool_v(r);
  return bulk(h, r, never, [&](json* entry, GameRecord& g) {
    if (g.fav == v) return false;
    // Only true is ever stored; unmarking removes the member, which may leave the entry empty for
    // drop_empty.
    if (entry) set_or_remove(*entry, "fav", true, v);
    g.fav = v;
    return true;
  });
}

Reply route_bulk_status(Handler& h, const Request& r) {
  const std::string v = r.param("v").value_or("");
  if (!valid_status(v)) return text(400, "bad status");
  return bulk(h, r, never, [&](json* entry, GameRecord& g) {
    if (g.status == v) return false;
    if (entry) set_or_remove(*entry, "status", v, !v.empty());
    g.status = v;
    return true;
  });
}

Reply route_bulk_tag(Handler& h, const Request& r) {
  const auto tags = split_pieces(r.param("v").value_or(""), 24, 20);
  if (tags.empty()) return text(400, "bad tag");
  return bulk(h, r, never, [&](json* entry, GameRecord& g) {
    bool grew = false;
    for (const auto& t : tags) {
      // A game holds at most 20 tags after this: one with 19 that is given two new ones gets the
      // first only.
      if (g.tags.size() >= 20) break;
      const std::string low = to_lower(t);
      bool has = false;
      // Case is ignored, so "rpg" is not added beside "RPG" and the spelling already there stays.
      for (const auto& x : g.tags) has = has || to_lower(x) == low;
      if (has) continue;
      g.tags.push_back(t);
      grew = true;
    }
    if (grew && entry) (*entry)["tags"] = g.tags;
    return grew;
  });
}

Reply route_bulk_coll(Handler& h, const Request& r) {
  const std::int64_t id = _id(r);
  // The lookup runs under the config lock that bulk() holds, not before it, so check and edit
  // happen in one locked stretch.
  auto refuse = [&]() -> std::optional<Reply> {
    if (find_group(collections_registry(), id)) return std::nullopt;
    return text(400, "no such collection");
  };
  return bulk(h, r, refuse, [&](json* entry, GameRecord& g) {
    if (std::find(g.collections.begin(), g.collections.end(), id) != g.collections.end()) return false;
    if (entry) {
      add_collection_id(*entry, id);
      // The record is read back from the entry so that both hold the same list; a game without an
      // entry gets the id directly.
      g.collections = entry_collections(*entry);
    } else {
      g.collections.push_back(id);
    }
    return true;
  });
}

}  // namespace vyr
