/*
 * Converts session lists between JSON records and one binary value of packed pairs.
 * pack_config_sessions hands each game's list to pack_sessions, which replaces it only if
 * exact_record accepts every item; sessions_plain, and plain_copy for nested values, rebuild the
 * objects in the same order. Pairs keep the machine's own byte order, so the bytes are meant for
 * memory, not for a file. Nothing here locks: the caller keeps the value from changing meanwhile.
 */
#include "library/session_log.h"

#include <cstring>
#include <limits>

#include "library/store.h"

namespace vyr {

namespace {

// A whole number that writes the same text from an int64: any signed value,
// and unsigned ones up to the signed maximum.
bool as_int64(const json& v, std::int64_t& out) {
  // is_number_integer is also true for unsigned values, which need the range test below.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = *v.get_ptr<const json::number_integer_t*>();
    return true;
  }
  if (v.is_number_unsigned()) {
    const auto u = *v.get_ptr<const json::number_unsigned_t*>();
    // 9223372036854775808 would turn negative in the cast, so its list stays plain.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(u);
    return true;
  }
  return false;
}

// {"d": 5, "t": 1} is refused, because expanding writes "t" first and the text would differ. On
// false, `out` may be half filled.
bool exact_record(const json& e, PackedSession& out) {
  if (!e.is_object()) return false;
  const auto& members = e.get_ref<const json::object_t&>();
  if (members.size() != 2) return false;
  auto it = members.begin();
  if (it->first != "t" || !as_int64(it->second, out.t)) return false;
  ++it;
  return it->first == "d" && as_int64(it->second, out.d);
}

// As the parser would make it from the text: non-negative numbers unsigned.
json number_of(std::int64_t n) {
  if (n >= 0) return json(static_cast<json::number_unsigned_t>(n));
  return json(static_cast<json::number_integer_t>(n));
}

}  // namespace

bool is_packed_sessions(const json& v) {
  if (!v.is_binary()) return false;
  const auto& b = v.get_binary();
  // 40 bytes are no whole number of 16-byte pairs, so such a value is not read as packed.
  return b.has_subtype() && b.subtype() == PACKED_SESSIONS_SUBTYPE && b.size() % sizeof(PackedSession) == 0;
}

size_t packed_count(const json& v) {
  return is_packed_sessions(v) ? v.get_binary().size() / sizeof(PackedSession) : 0;
}

PackedSession packed_at(const json& v, size_t i) {
  PackedSession s;
  // Copied, since a byte buffer promises no alignment for the struct. `i` is not checked here.
  std::memcpy(&s, v.get_binary().data() + i * sizeof(PackedSession), sizeof s);
  return s;
}

bool pack_sessions(json& v) {
  if (!v.is_array() || v.empty()) return false;
  const auto& items = v.get_ref<const json::array_t&>();
  json::binary_t::container_type bytes(items.size() * sizeof(PackedSession));
  std::uint8_t* at = bytes.data();
  for (const json& e : items) {
    PackedSession s;
    // `v` is still untouched, so one odd item leaves the whole list plain.
    if (!exact_record(e, s)) return false;
    std::memcpy(at, &s, sizeof s);
    at += sizeof s;
  }
  // `items` refers into `v` and dangles from here on.
  v = json::binary(std::move(bytes), PACKED_SESSIONS_SUBTYPE);
  return true;
}

json sessions_plain(const json& v) {
  if (!is_packed_sessions(v)) return v;
  const size_t n = packed_count(v);
  json out = json::array();
  auto& items = out.get_ref<json::array_t&>();
  items.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const PackedSession s = packed_at(v, i);
    json e = json::object();
    // Appending to the underlying vector skips the search for an equal key; "t" and "d" cannot
    // clash.
    auto& members = static_cast<std::vector<json::object_t::value_type>&>(e.get_ref<json::object_t&>());
    members.reserve(2);
    members.emplace_back("t", number_of(s.t));
    members.emplace_back("d", number_of(s.d));
    items.push_back(std::move(e));
  }
  return out;
}

void pack_config_sessions(json& config) {
  if (!config.is_object()) return;
  for (auto& [key, section] : config.items()) {
    // Special sections are not games, so a "sessions" list in one stays plain.
    if (is_special_key(key) || !section.is_object()) continue;
    auto it = section.find("sessions");
    if (it != section.end()) pack_sessions(*it);
  }
}

bool holds_packed(const json& v) {
  switch (v.type()) {
    case json::value_t::binary: return is_packed_sessions(v);
    case json::value_t::object:
      for (const auto& [k, m] : v.get_ref<const json::object_t&>())
        if (holds_packed(m)) return true;
      return false;
    case json::value_t::array:
      for (const auto& e : v.get_ref<const json::array_t&>())
        if (holds_packed(e)) return true;
      return false;
    default: return false;
  }
}

json plain_copy(const json& v) {
  switch (v.type()) {
    // A binary value that is not a packed list comes back unchanged.
    case json::value_t::binary: return sessions_plain(v);
    case json::value_t::object: {
      json out = json::object();
      // The source's keys are already unique, so they are appended without a search.
      auto& members = static_cast<std::vector<json::object_t::value_type>&>(out.get_ref<json::object_t&>());
      const auto& from = v.get_ref<const json::object_t&>();
      members.reserve(from.size());
      for (const auto& [k, m] : from) members.emplace_back(k, plain_copy(m));
      return out;
    }
    case json::value_t::array: {
      json out = json::array();
      auto& items = out.get_ref<json::array_t&>();
      const auto& from = v.get_ref<const json::array_t&>();
      items.reserve(from.size());
      for (const auto& e : from) items.push_back(plain_copy(e));
      return out;
    }
    default: return v;
  }
}

}  // namespace vyr
