#include "api/list_entry.h"

#include <mutex>
#include <unordered_map>

#include "library/store.h"

namespace vyr {

json list_entries(const GameList& games) {
  // The mod flags live only in the config; read them once under its lock.
  std::unordered_map<std::string, std::pair<bool, bool>> mods;
  {
    // One pass over the config: its own lookup by key walks every member,
    // which would make a long list quadratic.
    std::lock_guard lk(CONFIG_LOCK);
    if (CONFIG.is_object())
      for (const auto& [k, c] : CONFIG.items()) {
        if (!c.is_object()) continue;
        bool urm = bool_or(c, "urm"), unren = bool_or(c, "unren");
        if (urm || unren) mods[k] = {urm, unren};
      }
  }
  json out = json::array();
  std::shared_lock lk(RECORDS_LOCK);
  int i = 0;
  for (const auto& gp : games) {
    const GameRecord& g = *gp;
    auto m = mods.find(g.key);
    json e;
    e["i"] = i++;
    e["name"] = g.name;
    e["key"] = g.key;
    e["art"] = !g.logo.empty() || !g.cover.empty() || !g.icon.empty();
    e["header"] = !g.header.empty() || !g.cover.empty() || !g.shots.empty();
    e["headerpos"] = g.headerpos ? json::array({g.headerpos->first, g.headerpos->second}) : json(nullptr);
    e["headerzoom"] = g.headerzoom;
    e["shots"] = g.shots.size();
    e["completed"] = g.completed;
    e["fav"] = g.fav;
    e["notes"] = g.notes;
    e["tags"] = g.tags;
    e["engine"] = g.engine;
    e["version"] = g.version;
    e["status"] = g.status;
    e["collections"] = g.collections;
    e["artv"] = g.artv;
    e["link"] = g.link;
    e["updated"] = g.updated;
    e["archived"] = g.archived;
    e["added"] = g.added;
    e["size"] = g.size;
    e["played"] = g.played;
    e["playtime"] = g.playtime;
    e["launchopts"] = g.launchopts;
    e["titlekey"] = stable_key(g.key);
    e["urm"] = m != mods.end() && m->second.first;
    e["unren"] = m != mods.end() && m->second.second;
    e["tracker"] = g.tracker;
    e["routes"] = g.routes;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace vyr
