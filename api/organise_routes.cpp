#include "api/organise_routes.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "library/store.h"
#include "library/text.h"
#include "organise/groups.h"

namespace vyr {

namespace {

// Runs one change of the registries under the config lock and saves before
// the reply goes out.
template <typename Change>
Reply changed_list(Change&& change) {
  std::lock_guard lk(CONFIG_LOCK);
  json list = change();
  save_config();
  return json_reply(list);
}

}  // namespace

Reply route_coll_create(Handler&, const Request& r) {
  const std::string name = group_name(_body(r), COLLECTION_NAME_MAX);
  if (name.empty()) return text(400, "bad name");
  return changed_list([&] { return create_collection(name); });
}

Reply route_coll_rename(Handler&, const Request& r) {
  const std::string name = group_name(_body(r), COLLECTION_NAME_MAX);
  if (name.empty()) return text(400, "bad name");
  return changed_list([&] { return rename_collection(_id(r), name); });
}

Reply route_coll_delete(Handler& h, const Request& r) {
  const std::int64_t id = _id(r);
  auto games = h.games();
  return changed_list([&] {
    json list = delete_collection(id);
    // The records follow under the same hold of the config lock, so a
    // toggle racing the delete cannot put the id back.
    std::unique_lock rl(RECORDS_LOCK);
    for (const auto& g : *games) std::erase(g->collections, id);
    return list;
  });
}

Reply route_coll_toggle(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  if (!g) return text(400, "bad index");
  const std::int64_t id = _id(r);
  std::lock_guard lk(CONFIG_LOCK);
  if (!find_group(collections_registry(), id)) return text(400, "no such collection");
  std::string key;
  std::vector<std::int64_t> ids;
  {
    std::shared_lock rl(RECORDS_LOCK);
    key = g->key;
    ids = g->collections;
  }
  // A game folder named like a special section keeps its list in memory only.
  const bool stored = !key.empty() && !is_special_key(key);
  if (stored) {
    ids = toggle_collection(key, id);
  } else if (std::erase(ids, id) == 0) {
    ids.push_back(id);
  }
  {
    std::unique_lock rl(RECORDS_LOCK);
    g->collections = ids;
  }
  if (stored) save_config();
  return json_reply({{"collections", ids}});
}

Reply route_series_create(Handler&, const Request& r) {
  auto draft = parse_series_draft(_body(r));
  if (!draft) return text(400, "bad");
  if (draft->name.empty() || draft->keys.size() < 2) return text(400, "need name + 2 games");
  return changed_list([&] { return create_series(*draft); });
}

Reply route_series_rename(Handler&, const Request& r) {
  const std::string name = group_name(_body(r), SERIES_NAME_MAX);
  if (name.empty()) return text(400, "bad name");
  return changed_list([&] { return rename_series(_id(r), name); });
}

Reply route_series_delete(Handler&, const Request& r) {
  return changed_list([&] { return delete_series(_id(r)); });
}

Reply route_series_add(Handler&, const Request& r) {
  const std::string key = trim(_body(r));
  if (key.empty()) return text(400, "bad key");
  std::lock_guard lk(CONFIG_LOCK);
  // An unknown series changes nothing: the game stays in the season it has.
  auto list = add_to_series(_id(r), key);
  if (!list) return text(400, "no such series");
  save_config();
  return json_reply(*list);
}

Reply route_series_remove(Handler&, const Request& r) {
  const std::string key = _body(r);
  return changed_list([&] { return remove_from_series(_id(r), key); });
}

}  // namespace vyr
