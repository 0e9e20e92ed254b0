#pragma once

#include <nlohmann/json.hpp>

namespace vyr {
// Member order matters in every file and reply the program writes.
using json = nlohmann::ordered_json;

// Pretty form with one space per level, non-ASCII as \u escapes.
std::string dump_pretty(const json& j);
// One line, non-ASCII as \u escapes.
std::string dump_line(const json& j);
// Parses text; a discarded value (is_discarded()) when it is not JSON.
json parse_or_discard(std::string_view text);
// The same for a document kept in memory for long: every list and object is
// made at its final size, with no spare room.
json parse_exact_or_discard(std::string_view text);
// With `pack_game_sessions`, for the config file: each game entry's session
// list is held packed where it can be (see library/session_log.h).
json parse_exact_or_discard(std::string_view text, bool pack_game_sessions);

// Readers that treat a missing member, a null or a value of the wrong type as
// the default.
double num_or(const json& obj, const char* key, double dflt = 0);
std::string str_or(const json& obj, const char* key, const std::string& dflt = "");
bool bool_or(const json& obj, const char* key, bool dflt = false);

// Truth value of a JSON value as the page's data means it: false, null, zero
// and empty texts, lists and objects are false.
bool json_truthy(const json& v);
// A value as text: a string as it is, null as "", anything else as JSON.
std::string json_text(const json& v);
}  // namespace vyr
