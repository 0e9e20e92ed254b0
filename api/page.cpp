#include "api/page.h"

#include <cstdint>
#include <mutex>

#include "api/assets.h"
#include "api/gzip.h"
#include "api/list_entry.h"
#include "api/thumbs.h"
#include "library/prefs.h"
#include "library/store.h"
#include "library/base64.h"
#include "library/paths.h"
#include "library/session_log.h"

namespace vyr {

// Joins the embedded files below `folder` with the given suffix, by name.
static std::string join_assets(std::string_view folder, std::string_view suffix) {
  std::string out;
  for (auto name : asset_names()) {
    if (name.substr(0, folder.size()) != folder) continue;
    if (name.size() < suffix.size() || name.substr(name.size() - suffix.size()) != suffix) continue;
    out += asset(name);
    out += '\n';
  }
  return out;
}

static void replace_once(std::string& s, std::string_view marker, const std::string& with) {
  auto at = s.find(marker);
  if (at != std::string::npos) s.replace(at, marker.size(), with);
}

// A short hex digest of a text (64-bit FNV-1a): enough to tell two builds'
// files apart in their addresses.
static std::string digest(std::string_view text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  static const char hex[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, h >>= 4) out[i] = hex[h & 15];
  return out;
}

const PageFile& page_style() {
  static const PageFile file = [] {
    std::string text = font_css();
    text += '\n';
    text += join_assets("css/", ".css");
    return PageFile{"/app.css?v=" + digest(text), std::move(text)};
  }();
  return file;
}

const PageFile& page_script() {
  static const PageFile file = [] {
    // The scripts shared one strict inline script before; they stay strict.
    std::string text = "'use strict';\n";
    text += join_assets("js/", ".js");
    return PageFile{"/app.js?v=" + digest(text), std::move(text)};
  }();
  return file;
}

const std::string& page_template() {
  static const std::string page = [] {
    std::string t(asset("index.html"));
    replace_once(t, "<!--@styles-->", "<link rel=\"stylesheet\" href=\"" + page_style().address + "\">");
    replace_once(t, "<!--@scripts-->", "<script src=\"" + page_script().address + "\"></script>");
    return t;
  }();
  return page;
}

std::string fill_placeholders(std::string_view tmpl,
                              const std::vector<std::pair<std::string, std::string>>& values) {
  std::string out;
  out.reserve(tmpl.size() * 2);
  size_t pos = 0;
  while (pos < tmpl.size()) {
    size_t at = tmpl.find("__", pos);
    if (at == std::string_view::npos) break;
    const std::pair<std::string, std::string>* hit = nullptr;
    for (const auto& kv : values)
      if (tmpl.compare(at, kv.first.size(), kv.first) == 0) {
        hit = &kv;
        break;
      }
    if (!hit) {
      out.append(tmpl.substr(pos, at + 1 - pos));
      pos = at + 1;
      continue;
    }
    out.append(tmpl.substr(pos, at - pos));
    out += hit->second;
    pos = at + hit->first.size();
  }
  out.append(tmpl.substr(pos));
  return out;
}

std::string script_json(const json& j) {
  // A packed session list goes out as its plain list, never as bytes.
  if (holds_packed(j)) return script_json(plain_copy(j));
  std::string s = j.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string out;
  out.reserve(s.size() + 16);
  for (char c : s) {
    if (c == '<') out += "\\u003c";
    else out += c;
  }
  return out;
}

std::string script_json_parse(std::string_view s) {
  std::string out = "JSON.parse('";
  out.reserve(s.size() + s.size() / 16 + 16);
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\') out += "\\\\";
    else if (c == '\'') out += "\\'";
    else if (c == '<') out += "\\u003c";
    else if (c == '\xe2' && i + 2 < s.size() && s[i + 1] == '\x80' && (s[i + 2] == '\xa8' || s[i + 2] == '\xa9')) {
      // U+2028 and U+2029 end a line in older script engines.
      out += s[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  out += "')";
  return out;
}

std::string font_css() {
  std::string_view font = asset("fonts/elms-sans.woff2");
  if (font.empty()) return "";
  return "@font-face{font-family:\"Elms Sans\";font-style:normal;font-weight:100 900;font-display:swap;"
         "src:url(data:font/woff2;base64," + base64_encode(font) + ") format(\"woff2\");}";
}

static json config_list(const char* section) {
  std::lock_guard lk(CONFIG_LOCK);
  auto it = CONFIG.find(section);
  return it != CONFIG.end() && it->is_array() ? *it : json::array();
}

std::string render_page(const Handler& h) {
  std::string thumbs, glow;
  {
    // Only the thumbnails' links are filled in, so the page stays small and
    // each picture comes (or stays in the browser's cache) on its own.
    std::lock_guard lk(CACHE_LOCK);
    auto t = CACHE.find("thumbs");
    thumbs = script_json(t != CACHE.end() ? thumb_links(*t) : json::object());
    auto g = CACHE.find("glow");
    glow = script_json(g != CACHE.end() && g->is_object() ? *g : json::object());
  }
  std::string favicon;
  {
    std::lock_guard lk(h.lock);
    favicon = h.favicon;
  }
  return fill_placeholders(page_template(), {
      {"__APP_VERSION__", APP_VERSION},
      {"__FIRSTRUN__", h.first_run ? "true" : "false"},
      {"__READY__", h.ready ? "true" : "false"},
      {"__FAVICON__", favicon},
      {"__PREFS__", script_json(published_prefs())},
      {"__COLLECTIONS__", script_json(config_list("_collections"))},
      {"__SERIES__", script_json(config_list("_series"))},
      {"__LOCKED__", is_locked() ? "true" : "false"},
      {"__THUMBS__", thumbs},
      {"__GLOW__", glow},
  });
}

std::string_view page_list_unpack_js() {
  // The list comes as one array per field (a field that no game sets is left
  // out). Every entry gets all its fields again, in the order /list gives
  // them, as one object literal (so all entries share one shape); an empty
  // array is made per entry, so no two entries share one.
  return "(function(d){const u=undefined,n=d.n,rows=new Array(n);"
         "const name=d.name,key=d.key,art=d.art,header=d.header,headerpos=d.headerpos,headerzoom=d.headerzoom,"
         "shots=d.shots,completed=d.completed,fav=d.fav,notes=d.notes,tags=d.tags,engine=d.engine,"
         "version=d.version,status=d.status,collections=d.collections,artv=d.artv,link=d.link,"
         "updated=d.updated,archived=d.archived,added=d.added,size=d.size,played=d.played,playtime=d.playtime,"
         "launchopts=d.launchopts,titlekey=d.titlekey,urm=d.urm,unren=d.unren,tracker=d.tracker,"
         "routes=d.routes;"
         "for(let i=0;i<n;i++)"
         "rows[i]={i,name:name===u?'':name[i],key:key===u?'':key[i],art:art===u?false:art[i],"
         "header:header===u?false:header[i],headerpos:headerpos===u?null:headerpos[i],"
         "headerzoom:headerzoom===u?1:headerzoom[i],shots:shots===u?0:shots[i],"
         "completed:completed===u?false:completed[i],fav:fav===u?false:fav[i],notes:notes===u?'':notes[i],"
         "tags:tags===u?[]:tags[i],engine:engine===u?'':engine[i],version:version===u?'':version[i],"
         "status:status===u?'':status[i],collections:collections===u?[]:collections[i],artv:artv===u?0:artv[i],"
         "link:link===u?'':link[i],updated:updated===u?false:updated[i],"
         "archived:archived===u?false:archived[i],added:added===u?0:added[i],size:size===u?0:size[i],"
         "played:played===u?0:played[i],playtime:playtime===u?0:playtime[i],"
         "launchopts:launchopts===u?'':launchopts[i],titlekey:titlekey===u?'':titlekey[i],"
         "urm:urm===u?false:urm[i],unren:unren===u?false:unren[i],tracker:tracker===u?false:tracker[i],"
         "routes:routes===u?[]:routes[i]};"
         "return rows;})";
}

namespace {

// The last list script made, with what it was made from: the published list,
// the change count of the records and the mod flags from the config. Page
// loads between two changes get the same text without making it again. It is
// kept compressed only: a large library's list is several megabytes as text
// and about a seventh of that compressed, and a browser takes it as it is.
struct ListScript {
  std::mutex lock;
  std::weak_ptr<const GameList> games;
  std::uint64_t records = 0;
  ModFlags mods;
  std::shared_ptr<const std::string> text;
};

ListScript LIST_SCRIPT;

}  // namespace

std::shared_ptr<const std::string> render_page_list(const Handler& h) {
  auto games = h.games();
  // The count is read before the records are: a change after this point
  // makes it differ on the next load, so the text is never older than the
  // count it is kept with.
  std::uint64_t records = RECORDS_LOCK.changes();
  ModFlags mods = list_mod_flags();
  std::lock_guard lk(LIST_SCRIPT.lock);
  if (LIST_SCRIPT.text && LIST_SCRIPT.games.lock() == games && LIST_SCRIPT.records == records &&
      LIST_SCRIPT.mods == mods)
    return LIST_SCRIPT.text;
  // Dropped first, so the old and the new text are not both held at once.
  LIST_SCRIPT.text.reset();
  std::string out = "self.PAGE_GAMES = ";
  out += page_list_unpack_js();
  out += '(';
  out += script_json_parse(list_columns_text(*games, mods));
  out += ");\n";
  auto gz = std::make_shared<const std::string>(gzip_compress(out));
  out = std::string();
  LIST_SCRIPT.games = games;
  LIST_SCRIPT.records = records;
  LIST_SCRIPT.mods = std::move(mods);
  LIST_SCRIPT.text = std::move(gz);
  return LIST_SCRIPT.text;
}

Reply page_list_reply(const Handler& h, bool gzip) {
  auto gz = render_page_list(h);
  Reply r;
  if (gzip) {
    r = send(200, *gz, "text/javascript; charset=utf-8");
    r.headers.emplace_back("Content-Encoding", "gzip");
  } else {
    auto plain = gzip_decompress(*gz);
    if (!plain) return send(500, "", "text/plain");
    r = send(200, std::move(*plain), "text/javascript; charset=utf-8");
  }
  // The same address answers both ways, so no cache may hand one client's
  // form to another (the reply is never stored anyway: the list changes).
  r.headers.emplace_back("Vary", "Accept-Encoding");
  return r;
}

}  // namespace vyr
