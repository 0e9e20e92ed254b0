// Reading back what the page's list script hands the page.
#pragma once

#include <string>

#include "library/json.h"

namespace vyr::test {

// The text between JSON.parse(' and ') as a script engine would read it
// (fails the test on a quote that would end the string early).
std::string decode_js_single_quoted(const std::string& call);

// The games a /list.js body gives the page: its columns made into entries,
// with "i" and every left-out field filled in as the script's unpacking does,
// so the result compares with /list's "games".
json page_list_games(const std::string& script);

}  // namespace vyr::test
