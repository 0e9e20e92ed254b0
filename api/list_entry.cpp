#include "api/list_entry.h"

#include <mutex>
#include <type_traits>
#include <unordered_map>

#include "library/store.h"

namespace vyr {

namespace {

// Writes JSON text exactly as json::dump(-1, ' ', false, replace) would, but
// without building a JSON value per game first: the list is sent on every
// refresh of the page and a library may hold tens of thousands of games.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void raw(std::string_view s) { out_.append(s); }

  void key(std::string_view k) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_.append(k);
    out_ += "\":";
  }

  void str(std::string_view s) {
    // Plain ASCII without quotes, backslashes or control characters is its
    // own JSON text; anything else goes through the JSON library so that
    // escapes and the replacement of invalid UTF-8 stay exactly its own.
    for (char c : s) {
      auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') {
        out_ += json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
        return;
      }
    }
    out_ += '"';
    out_.append(s);
    out_ += '"';
  }

  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void integer(std::int64_t v) { out_ += std::to_string(v); }
  void number(double v) {
    // Whole numbers are common (timestamps, zoom 1): the library writes
    // them with ".0"; other values take its shortest round-trip form.
    out_ += json(v).dump();
  }
  void value(const json& j) { out_ += j.dump(-1, ' ', false, json::error_handler_t::replace); }

  template <class T>
  void array(const std::vector<T>& v) {
    out_ += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out_ += ',';
      if constexpr (std::is_same_v<T, std::string>)
        str(v[i]);
      else
        integer(v[i]);
    }
    out_ += ']';
  }

  void open_object() {
    out_ += '{';
    first_ = true;
  }
  void close_object() { out_ += '}'; }

 private:
  std::string& out_;
  bool first_ = true;
};

void write_entry(Writer& w, const GameRecord& g, int i, std::pair<bool, bool> mods) {
  w.open_object();
  w.key("i"), w.integer(i);
  w.key("name"), w.str(g.name);
  w.key("key"), w.str(g.key);
  w.key("art"), w.boolean(!g.logo.empty() || !g.cover.empty() || !g.icon.empty());
  w.key("header"), w.boolean(!g.header.empty() || !g.cover.empty() || !g.shots.empty());
  w.key("headerpos");
  if (g.headerpos) {
    w.raw("[");
    w.number(g.headerpos->first);
    w.raw(",");
    w.number(g.headerpos->second);
    w.raw("]");
  } else {
    w.raw("null");
  }
  w.key("headerzoom"), w.number(g.headerzoom);
  w.key("shots"), w.integer(static_cast<std::int64_t>(g.shots.size()));
  w.key("completed"), w.boolean(g.completed);
  w.key("fav"), w.boolean(g.fav);
  w.key("notes"), w.str(g.notes);
  w.key("tags"), w.array(g.tags);
  w.key("engine"), w.str(g.engine);
  w.key("version"), w.str(g.version);
  w.key("status"), w.str(g.status);
  w.key("collections"), w.array(g.collections);
  w.key("artv"), w.integer(g.artv);
  w.key("link"), w.str(g.link);
  w.key("updated"), w.boolean(g.updated);
  w.key("archived"), w.boolean(g.archived);
  w.key("added"), w.number(g.added);
  w.key("size"), w.integer(g.size);
  w.key("played"), w.number(g.played);
  w.key("playtime"), w.number(g.playtime);
  w.key("launchopts"), w.str(g.launchopts);
  w.key("titlekey"), w.str(stable_key(g.key));
  w.key("urm"), w.boolean(mods.first);
  w.key("unren"), w.boolean(mods.second);
  w.key("tracker"), w.boolean(g.tracker);
  w.key("routes"), w.value(g.routes);
  w.close_object();
}

}  // namespace

ModFlags list_mod_flags() {
  // The config's own lookup by key walks every member, so one pass collects
  // them all.
  ModFlags mods;
  std::lock_guard lk(CONFIG_LOCK);
  if (CONFIG.is_object())
    for (const auto& [k, c] : CONFIG.items()) {
      if (!c.is_object()) continue;
      bool urm = bool_or(c, "urm"), unren = bool_or(c, "unren");
      if (urm || unren) mods[k] = {urm, unren};
    }
  return mods;
}

std::string list_entries_text(const GameList& games) { return list_entries_text(games, list_mod_flags()); }

std::string list_entries_text(const GameList& games, const ModFlags& mods) {
  std::string out;
  out.reserve(games.size() * 480 + 2);
  out += '[';
  std::shared_lock lk(RECORDS_LOCK);
  int i = 0;
  for (const auto& gp : games) {
    if (i) out += ',';
    auto m = mods.find(gp->key);
    Writer w(out);
    write_entry(w, *gp, i++, m == mods.end() ? std::pair{false, false} : m->second);
  }
  out += ']';
  return out;
}

json list_entries(const GameList& games) { return json::parse(list_entries_text(games)); }

}  // namespace vyr
