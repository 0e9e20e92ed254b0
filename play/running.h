// The registry of games that are running now.
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace vyr {

extern std::mutex RUNNING_LOCK;
extern std::set<std::string> RUNNING;  // game keys

// A copy of the running set, taken under its lock.
std::set<std::string> running_keys();

}  // namespace vyr
