// A game's play-session list held packed in memory.
//
// A played library's config is mostly session records, {"t": start, "d":
// seconds}, and as JSON objects each costs about 160 bytes of heap (the value,
// the object, its member buffer and two keys). A list whose every item is
// exactly such a record (those two keys in that order, whole numbers that fit
// in 64 bits) is held instead as one binary value of packed (t, d) pairs, 16
// bytes a record. Anything else stays plain JSON, so a list is packed only
// when its plain form writes the very same text.
//
// A packed list is a value the JSON library knows nothing of: its own writer
// would print it as {"bytes": [...]}. The pretty writer expands it in place,
// and the library's one-line writers go through `plain_copy` first; readers of
// "sessions" use `sessions_plain` or read the pairs with `packed_at`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "library/json.h"

namespace vyr {

struct PackedSession {
  std::int64_t t;
  std::int64_t d;
};

// The binary subtype that marks a packed list.
inline constexpr std::uint8_t PACKED_SESSIONS_SUBTYPE = 0x53;

bool is_packed_sessions(const json& v);
// The number of records of a packed list (0 for any other value) and the one
// at `i` (< that number).
size_t packed_count(const json& v);
PackedSession packed_at(const json& v, size_t i);

// Packs `v` in place when it is a non-empty list whose items are all exact
// records; true when it did.
bool pack_sessions(json& v);
// `v` with a packed list as its plain list; any other value as it is.
json sessions_plain(const json& v);

// Packs the "sessions" list of every game entry of a config object.
void pack_config_sessions(json& config);

// Whether a packed list occurs anywhere in `v`.
bool holds_packed(const json& v);
// A copy of `v` with every packed list, at any depth, made plain.
json plain_copy(const json& v);

}  // namespace vyr
