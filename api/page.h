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

// index.html with the style sheets and page scripts of web/ put in place.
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
