// Telling the social service that the user is online and what they play.
#pragma once

#include <atomic>

#include "library/json.h"

namespace vyr {

// The title to report: {title_key, title_name} of the running game launched
// last, both null when no timed game runs.
json presence_title();

// One pass: sends a heartbeat when signed in with an address set. Every
// failure is swallowed. True when a heartbeat went out and was accepted.
bool presence_pass();

// The thread body: a pass, then a wait for PRESENCE_WAKE of at most the
// period, forever.
[[noreturn]] void presence_heartbeat_loop();
// The same loop, ending once `stop` is set and the loop is woken (tests).
void presence_loop_until(const std::atomic<bool>& stop, double period_seconds);

inline constexpr double PRESENCE_PERIOD = 60;

// The offline call at quit: at most a few seconds, never fails. The token
// stays stored.
void presence_go_offline();

}  // namespace vyr
