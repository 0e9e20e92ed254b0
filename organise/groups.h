// Collections and series (shown as seasons), kept in the config's
// "_collections" and "_series" sections.
//
// Collections are named shelves: a game may sit in any number of them, and
// its config entry lists their ids under "collections". Series group the
// parts of one story: a game key is in at most one series, a series left
// without members goes away, and a series of one game may stay.
//
// Every function here reads or changes CONFIG: the caller holds CONFIG_LOCK
// and saves. In-memory game records are the caller's business too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/json.h"

namespace vyr {

inline constexpr size_t COLLECTION_NAME_MAX = 40;
inline constexpr size_t SERIES_NAME_MAX = 60;

// The section as a list; a missing or malformed section reads as empty.
json collections_registry();
json series_registry();

// The id a new record gets: the largest id present plus 1 (a record without
// an integer id counts as 0), so 1 in an empty registry.
std::int64_t next_id(const json& registry);
// The record with this id, or null.
const json* find_group(const json& registry, std::int64_t id);

// A group name from user text: trimmed, cut to `most` characters. Empty when
// nothing is left.
std::string group_name(const std::string& text, size_t most);

// ---- Collections ----

json create_collection(const std::string& name);                    // the list after
json rename_collection(std::int64_t id, const std::string& name);   // unknown id: unchanged
// Removes the collection and its id from every game entry, present or not.
json delete_collection(std::int64_t id);
// The integer ids of a game entry's collections.
std::vector<std::int64_t> entry_collections(const json& entry);
// Adds the id to the game's list, or removes it when present. The entry is
// created when missing and dropped when left empty. Returns the ids after.
std::vector<std::int64_t> toggle_collection(const std::string& key, std::int64_t id);
// Adds the id to a game entry's list unless it is there; true when added.
bool add_collection_id(json& entry, std::int64_t id);

// ---- Series ----

// Removes the key from every series and drops the series left empty; true
// when anything changed.
bool _series_detach(const std::string& key);

// Puts `new_key` in the place of `old_key` in its series (a game's new
// version folder), taking it out of any series it was in before; true when
// anything changed.
bool _series_rekey(const std::string& old_key, const std::string& new_key);

// Parses a create request: {"name": ..., "keys": [...]}; nullopt when the
// body is not a JSON object. Falsy keys are dropped, the rest taken as
// text, each key once.
struct SeriesDraft {
  std::string name;
  std::vector<std::string> keys;
};
std::optional<SeriesDraft> parse_series_draft(const std::string& body);

// Moves the draft's games out of their series into a new one (the draft
// holds a name and at least two keys). Returns the list after.
json create_series(const SeriesDraft& draft);
json rename_series(std::int64_t id, const std::string& name);
json delete_series(std::int64_t id);
// Moves the key into the series with that id; nullopt (nothing changed) when
// there is no such series.
std::optional<json> add_to_series(std::int64_t id, const std::string& key);
// Takes the key out of that series and drops every series left empty.
json remove_from_series(std::int64_t id, const std::string& key);

}  // namespace vyr
