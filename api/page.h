// The page template and its filling.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/handler.h"
#include "api/http.h"
#include "library/json.h"

namespace vyr {

// The page's style sheets (with the web font) and its scripts, each joined
// into one file of its own instead of being inlined in every page: the page
// stays small, the browser reads the script on another thread while the page
// arrives, and it keeps both (and the script's compiled code) between loads.
// The address carries a digest of the text, so a new build is never served
// from an old cache entry.
struct PageFile {
  std::string address;  // path and query, e.g. /app.js?v=0123456789abcdef
  std::string text;
};
const PageFile& page_style();
const PageFile& page_script();

// index.html with links to the style sheet and script above.
const std::string& page_template();

// Replaces every placeholder in one pass; inserted values are never searched
// for placeholders again.
std::string fill_placeholders(std::string_view tmpl,
                              const std::vector<std::pair<std::string, std::string>>& values);

// JSON safe to embed in a script element ("<" written as \u003c).
std::string script_json(const json& j);

// JSON text as a JSON.parse('…') call, safe in a script element as well: a
// large list compiles far faster as one string than as an object literal,
// which matters for the page's list of thousands of games.
std::string script_json_parse(std::string_view json_text);

// The @font-face rule for the embedded web font ("" without font data).
std::string font_css();

// The whole page for GET /, without the game list.
std::string render_page(const Handler& h);

// The script that hands the page its game list (GET /list.js): a separate
// script instead of a multi-megabyte inline one, so the page's own text
// arrives at once and the browser reads the list beside it.
// Kept, gzip-compressed, between loads until the list, a record or the
// config changes; the same pointer while it is kept.
std::shared_ptr<const std::string> render_page_list(const Handler& h);

// The function the list script runs over the columns it carries (see
// list_columns_text) to give the page the same entries as /list.
std::string_view page_list_unpack_js();

// The reply to GET /list.js: the kept compressed text for a client that
// accepts gzip, the plain script for any other.
Reply page_list_reply(const Handler& h, bool gzip);

}  // namespace vyr
