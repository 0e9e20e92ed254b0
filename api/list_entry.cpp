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

// One game's entry. `sparse` leaves out "i" (the entry's place in the list)
// and every field that holds its empty value (false, 0, "", [], null, a zoom
// of 1): the page's copy of a large library is mostly such fields, and the
// page puts them back (see page_list_unpack_js).
void write_entry(Writer& w, const GameRecord& g, int i, std::pair<bool, bool> mods, bool sparse = false) {
  w.open_object();
  auto field = [&](const char* k, bool empty) {
    if (sparse && empty) return false;
    w.key(k);
    return true;
  };
  if (!sparse) w.key("i"), w.integer(i);
  if (field("name", g.name.empty())) w.str(g.name);
  if (field("key", g.key.empty())) w.str(g.key);
  const bool art = !g.logo.empty() || !g.cover.empty() || !g.icon.empty();
  if (field("art", !art)) w.boolean(art);
  const bool header = !g.header.empty() || !g.cover.empty() || !g.shots.empty();
  if (field("header", !header)) w.boolean(header);
  if (field("headerpos", !g.headerpos)) {
    if (g.headerpos) {
      w.raw("[");
      w.number(g.headerpos->first);
      w.raw(",");
      w.number(g.headerpos->second);
      w.raw("]");
    } else {
      w.raw("null");
    }
  }
  if (field("headerzoom", g.headerzoom == 1.0)) w.number(g.headerzoom);
  if (field("shots", g.shots.empty())) w.integer(static_cast<std::int64_t>(g.shots.size()));
  if (field("completed", !g.completed)) w.boolean(g.completed);
  if (field("fav", !g.fav)) w.boolean(g.fav);
  if (field("notes", g.notes.empty())) w.str(g.notes);
  if (field("tags", g.tags.empty())) w.array(g.tags);
  if (field("engine", g.engine.empty())) w.str(g.engine);
  if (field("version", g.version.empty())) w.str(g.version);
  if (field("status", g.status.empty())) w.str(g.status);
  if (field("collections", g.collections.empty())) w.array(g.collections);
  if (field("artv", g.artv == 0)) w.integer(g.artv);
  if (field("link", g.link.empty())) w.str(g.link);
  if (field("updated", !g.updated)) w.boolean(g.updated);
  if (field("archived", !g.archived)) w.boolean(g.archived);
  if (field("added", g.added == 0)) w.number(g.added);
  if (field("size", g.size == 0)) w.integer(g.size);
  if (field("played", g.played == 0)) w.number(g.played);
  if (field("playtime", g.playtime == 0)) w.number(g.playtime);
  if (field("launchopts", g.launchopts.empty())) w.str(g.launchopts);
  const std::string titlekey = stable_key(g.key);
  if (field("titlekey", titlekey.empty())) w.str(titlekey);
  if (field("urm", !mods.first)) w.boolean(mods.first);
  if (field("unren", !mods.second)) w.boolean(mods.second);
  if (field("tracker", !g.tracker)) w.boolean(g.tracker);
  if (field("routes", g.routes.is_array() && g.routes.empty())) w.value(g.routes);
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
  return list_entries_text(games, mods, false);
}

std::string list_entries_text(const GameList& games, const ModFlags& mods, bool sparse) {
  std::string out;
  out.reserve(games.size() * (sparse ? 200 : 480) + 2);
  out += '[';
  std::shared_lock lk(RECORDS_LOCK);
  int i = 0;
  for (const auto& gp : games) {
    if (i) out += ',';
    auto m = mods.find(gp->key);
    Writer w(out);
    write_entry(w, *gp, i++, m == mods.end() ? std::pair{false, false} : m->second, sparse);
  }
  out += ']';
  return out;
}

json list_entries(const GameList& games) { return json::parse(list_entries_text(games)); }

}  // namespace vyr
