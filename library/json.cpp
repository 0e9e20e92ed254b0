/*
 * Turns JSON values into one-line text and reads members from objects of uncertain shape. The
 * readers check a value's type before converting it, so a mismatch yields the default rather than
 * an exception. Both text writers first expand packed session lists.
 */
#include "library/json.h"

#include <cmath>

#include "library/session_log.h"

namespace vyr {

std::string dump_line(const json& j) {
  // The library would print a packed session list as its bytes.
  if (holds_packed(j)) return dump_line(plain_copy(j));
  // With the library's default strict handler, invalid UTF-8 in a string would throw here.
  return j.dump(-1, ' ', true, json::error_handler_t::replace);
}

// The null callback and the false argument turn exceptions off, so bad text yields a discarded
// value.
json parse_or_discard(std::string_view text) { return json::parse(text, nullptr, false); }

double num_or(const json& obj, const char* key, double dflt) {
  if (!obj.is_object()) return dflt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number() || it->is_boolean()) return dflt;
  double v = it->get<double>();
  // NaN and infinity pass the type check, so they are replaced by the default here.
  return std::isfinite(v) ? v : dflt;
}

std::string str_or(const json& obj, const char* key, const std::string& dflt) {
  if (!obj.is_object()) return dflt;
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : dflt;
}

bool bool_or(const json& obj, const char* key, bool dflt) {
  if (!obj.is_object()) return dflt;
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() ? it->get<bool>() : dflt;
}

bool json_truthy(const json& v) {
  switch (v.type()) {
    case json::value_t::boolean: return v.get<bool>();
    case json::value_t::number_integer: return v.get<std::int64_t>() != 0;
    case json::value_t::number_unsigned: return v.get<std::uint64_t>() != 0;
    case json::value_t::number_float: return v.get<double>() != 0;
    case json::value_t::string: return !v.get_ref<const std::string&>().empty();
    case json::value_t::array:
    case json::value_t::object: return !v.empty();
    // A packed list counts like a plain array: true only with at least one session.
    case json::value_t::binary: return is_packed_sessions(v) && packed_count(v) != 0;
    default: return false;
  }
}

std::string json_text(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  if (holds_packed(v)) return json_text(plain_copy(v));
  // Unlike dump_line, this keeps non-ASCII characters as UTF-8.
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace vyr
