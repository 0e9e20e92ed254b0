// Writing one game's config entry. An entry holds only members that differ
// from their defaults, so an edit either sets a member or removes it, and an
// entry left with no member at all can be dropped. Callers hold CONFIG_LOCK.
//
// The members of an entry, with who writes them (a reader takes a missing
// member, a null or a value of the wrong type as the default, and keeps
// members it does not know, so older copies of the program read newer files):
//   name, fav, notes, tags, status, completed, artv, header, logo, headerpos,
//   headerzoom, link, launchopts, tracker, routes, exe   the edit routes
//   collections                                 collections
//   playtime      seconds played, fractional    timing (each flush), /setplaytime
//   played        epoch seconds of the last launch                  /launch
//   sessions      [{"t": start, "d": seconds}], oldest first, newest 1000 kept
//   opensessions  [{"t": start with fraction, "d": wall seconds so far,
//                 "c": counted seconds so far}]: the sessions being timed,
//                 rewritten with every flush and removed when they end; one
//                 left behind by a crash becomes a session at the next start
//                                               timing (play/sessions.h)
//   seen_version  the version last launched     /launch, inherit, version update
//   archived      the archive record            archive and restore, discovery
//   urm, unren    mods installed into the folder                 tool installers
//   walkthrough   the attached walkthrough file                  walkthroughs
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "library/json.h"

namespace vyr {

// The entry of `key`, created when missing; a value that is not an object
// counts as absent and is replaced. Must not be called with a special
// section's name.
json& game_section(const std::string& key);

// Sets `member` to `value` when `keep`, otherwise removes it.
void set_or_remove(json& section, const char* member, json value, bool keep);

// Removes the entry of `key` when it is an object without members.
void drop_if_empty(const std::string& key);

// The entries of many games at once: one pass over the config finds them (a
// lookup by key walks every member, far too slow thousands of times over),
// missing ones are added at the end. Null for special section names. The
// pointers hold until the config next gains or loses a member.
std::vector<json*> game_sections(const std::vector<std::string>& keys);

// Removes, in one pass, the entries of these keys that are objects without
// members.
void drop_empty(const std::unordered_set<std::string>& keys);

}  // namespace vyr
