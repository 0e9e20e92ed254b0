// Starting a game from the library.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "library/record.h"

namespace vyr {

// A launch-options string ("private, nointro") as a set of lower-case codes.
std::set<std::string> parse_launch_opts(std::string_view opts);

struct LaunchOutcome {
  int status = 200;
  std::string text = "ok";
};

// Starts the game's executable, notes the launch in the config and, unless the
// launch is private, starts its monitor.
LaunchOutcome launch_game(const std::shared_ptr<GameRecord>& game);

// Force-closes a running game with everything it started: (true, "") when it
// is gone, else (false, the reason for the user). The registry is left to the
// game's monitor, which sees the exit and still logs the session.
std::pair<bool, std::string> stop_game(const std::string& key);

}  // namespace vyr
