#include "library/json.h"

#include <cmath>

namespace vyr {

std::string dump_pretty(const json& j) { return j.dump(1, ' ', true, json::error_handler_t::replace); }
std::string dump_line(const json& j) { return j.dump(-1, ' ', true, json::error_handler_t::replace); }

json parse_or_discard(std::string_view text) { return json::parse(text, nullptr, false); }

double num_or(const json& obj, const char* key, double dflt) {
  if (!obj.is_object()) return dflt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number() || it->is_boolean()) return dflt;
  double v = it->get<double>();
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

}  // namespace vyr
