#include "api/list_entry.h"

#include <mutex>
#include <type_traits>
#include <unordered_map>

#include "library/session_log.h"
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
  void value(const json& j) {
    if (holds_packed(j)) return value(plain_copy(j));
    out_ += j.dump(-1, ' ', false, json::error_handler_t::replace);
  }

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

// What one entry is written from: the record, its mod flags from the config
// and its title key (worked out once, as the columns ask for it twice).
struct Source {
  const GameRecord& g;
  std::pair<bool, bool> mods;
  std::string titlekey;
};

// One field of an entry: its name, whether it holds its empty value (false,
// 0, "", [], null, a zoom of 1) and how its value is written. The table keeps
// /list's order of fields; the page's columns and its unpacking (see
// page_list_unpack_js) follow the same table.
struct Field {
  const char* name;
  bool (*empty)(const Source&);
  void (*write)(Writer&, const Source&);
};

bool has_art(const GameRecord& g) { return !g.logo.empty() || !g.cover.empty() || !g.icon.empty(); }
bool has_header(const GameRecord& g) { return !g.header.empty() || !g.cover.empty() || !g.shots.empty(); }

const Field FIELDS[] = {
    {"name", [](const Source& s) { return s.g.name.empty(); }, [](Writer& w, const Source& s) { w.str(s.g.name); }},
    {"key", [](const Source& s) { return s.g.key.empty(); }, [](Writer& w, const Source& s) { w.str(s.g.key); }},
    {"art", [](const Source& s) { return !has_art(s.g); }, [](Writer& w, const Source& s) { w.boolean(has_art(s.g)); }},
    {"header", [](const Source& s) { return !has_header(s.g); },
     [](Writer& w, const Source& s) { w.boolean(has_header(s.g)); }},
    {"headerpos", [](const Source& s) { return !s.g.headerpos; },
     [](Writer& w, const Source& s) {
       if (!s.g.headerpos) return w.raw("null");
       w.raw("[");
       w.number(s.g.headerpos->first);
       w.raw(",");
       w.number(s.g.headerpos->second);
       w.raw("]");
     }},
    {"headerzoom", [](const Source& s) { return s.g.headerzoom == 1.0; },
     [](Writer& w, const Source& s) { w.number(s.g.headerzoom); }},
    {"shots", [](const Source& s) { return s.g.shots.empty(); },
     [](Writer& w, const Source& s) { w.integer(static_cast<std::int64_t>(s.g.shots.size())); }},
    {"completed", [](const Source& s) { return !s.g.completed; },
     [](Writer& w, const Source& s) { w.boolean(s.g.completed); }},
    {"fav", [](const Source& s) { return !s.g.fav; }, [](Writer& w, const Source& s) { w.boolean(s.g.fav); }},
    {"notes", [](const Source& s) { return s.g.notes.empty(); }, [](Writer& w, const Source& s) { w.str(s.g.notes); }},
    {"tags", [](const Source& s) { return s.g.tags.empty(); }, [](Writer& w, const Source& s) { w.array(s.g.tags); }},
    {"engine", [](const Source& s) { return s.g.engine.empty(); },
     [](Writer& w, const Source& s) { w.str(s.g.engine); }},
    {"version", [](const Source& s) { return s.g.version.empty(); },
     [](Writer& w, const Source& s) { w.str(s.g.version); }},
    {"status", [](const Source& s) { return s.g.status.empty(); },
     [](Writer& w, const Source& s) { w.str(s.g.status); }},
    {"collections", [](const Source& s) { return s.g.collections.empty(); },
     [](Writer& w, const Source& s) { w.array(s.g.collections); }},
    {"artv", [](const Source& s) { return s.g.artv == 0; }, [](Writer& w, const Source& s) { w.integer(s.g.artv); }},
    {"link", [](const Source& s) { return s.g.link.empty(); }, [](Writer& w, const Source& s) { w.str(s.g.link); }},
    {"updated", [](const Source& s) { return !s.g.updated; },
     [](Writer& w, const Source& s) { w.boolean(s.g.updated); }},
    {"archived", [](const Source& s) { return !s.g.archived; },
     [](Writer& w, const Source& s) { w.boolean(s.g.archived); }},
    {"added", [](const Source& s) { return s.g.added == 0; }, [](Writer& w, const Source& s) { w.number(s.g.added); }},
    {"size", [](const Source& s) { return s.g.size == 0; }, [](Writer& w, const Source& s) { w.integer(s.g.size); }},
    {"played", [](const Source& s) { return s.g.played == 0; },
     [](Writer& w, const Source& s) { w.number(s.g.played); }},
    {"playtime", [](const Source& s) { return s.g.playtime == 0; },
     [](Writer& w, const Source& s) { w.number(s.g.playtime); }},
    {"launchopts", [](const Source& s) { return s.g.launchopts.empty(); },
     [](Writer& w, const Source& s) { w.str(s.g.launchopts); }},
    {"titlekey", [](const Source& s) { return s.titlekey.empty(); }, [](Writer& w, const Source& s) { w.str(s.titlekey); }},
    {"urm", [](const Source& s) { return !s.mods.first; }, [](Writer& w, const Source& s) { w.boolean(s.mods.first); }},
    {"unren", [](const Source& s) { return !s.mods.second; },
     [](Writer& w, const Source& s) { w.boolean(s.mods.second); }},
    {"tracker", [](const Source& s) { return !s.g.tracker; },
     [](Writer& w, const Source& s) { w.boolean(s.g.tracker); }},
    {"routes", [](const Source& s) { return s.g.routes.is_array() && s.g.routes.empty(); },
     [](Writer& w, const Source& s) { w.value(s.g.routes); }},
};

Source source_of(const GameRecord& g, const ModFlags& mods) {
  auto m = mods.find(g.key);
  return {g, m == mods.end() ? std::pair{false, false} : m->second, stable_key(g.key)};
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
    Writer w(out);
    w.open_object();
    w.key("i");
    w.integer(i++);
    const Source s = source_of(*gp, mods);
    for (const Field& f : FIELDS) {
      w.key(f.name);
      f.write(w, s);
    }
    w.close_object();
  }
  out += ']';
  return out;
}

std::string list_columns_text(const GameList& games, const ModFlags& mods) {
  std::string out;
  out.reserve(games.size() * 120 + 64);
  std::shared_lock lk(RECORDS_LOCK);
  std::vector<Source> sources;
  sources.reserve(games.size());
  for (const auto& gp : games) sources.push_back(source_of(*gp, mods));
  out += "{\"n\":";
  out += std::to_string(sources.size());
  Writer w(out);
  for (const Field& f : FIELDS) {
    bool any = false;
    for (const Source& s : sources)
      if (!f.empty(s)) {
        any = true;
        break;
      }
    if (!any) continue;
    out += ",\"";
    out += f.name;
    out += "\":[";
    for (size_t k = 0; k < sources.size(); ++k) {
      if (k) out += ',';
      f.write(w, sources[k]);
    }
    out += ']';
  }
  out += '}';
  return out;
}

json list_entries(const GameList& games) { return json::parse(list_entries_text(games)); }

}  // namespace vyr
