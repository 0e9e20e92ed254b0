// The clock, the pace and the thresholds of playtime tracking. The product
// always runs with the defaults; tests shorten them or drive a clock of their
// own so that a 40-second session does not take 40 seconds.
#pragma once

#include <functional>
#include <string_view>

namespace vyr {

struct PlayTiming {
  double tick = 2;            // seconds between two checks of the game
  double flush_every = 20;    // counted seconds between two saves
  double min_session = 40;    // shortest session that is logged
  double idle_limit = 180;    // idle seconds after which ticks stop counting
  double stop_timeout = 8;    // longest wait for a force-closed game
  std::function<double()> now;        // wall clock in epoch seconds; empty: the real one
  std::function<void(double)> sleep;  // empty: really sleeps
  std::function<double()> idle;       // idle seconds; empty: the desktop's
};

// A copy of the current timing; each monitor takes one when it starts.
PlayTiming play_timing();
void set_play_timing(PlayTiming t);

// The clock as the timing says.
double play_now(const PlayTiming& t);

// Reads "tick=0.2,flush=1,min=2,idle=5" (any of the four, seconds) into `t`.
// False, leaving `t` as it was, for anything else. Tests that start the real
// program shorten its timing this way (see app/startup.cpp).
bool parse_play_timing(std::string_view text, PlayTiming& t);

}  // namespace vyr
