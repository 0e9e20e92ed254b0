// The keeper of a followed game (Linux): this program's own executable,
// started again with a marker argument, becomes a small process that starts
// the game and adopts every process the game leaves behind.
#pragma once

namespace platform::keeper {

// argv[1] of a keeper; argv[2...] is the game's command line.
extern const char* const FLAG;
// The keeper's process name, as the process list shows it.
extern const char* const NAME;
// The keeper reports on this descriptor: one STARTED byte once it runs, then
// the errno of a failed start of the game, or nothing when the game started.
inline constexpr int STATUS_FD = 3;
inline constexpr char STARTED = 'K';

}  // namespace platform::keeper
