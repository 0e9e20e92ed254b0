// The loops that watch the running program from the outside, and the scan
// that start-up, refresh and import share.
#pragma once

#include <atomic>
#include <optional>
#include <cstdint>
#include <string>
#include <utility>

#include "api/handler.h"
#include "api/server.h"

namespace vyr {

// What the watcher keeps of the entries directly inside the library roots: a
// digest of every (root, entry name), independent of listing order. Tens of
// thousands of names are not held, nor rebuilt every pass, only to be
// compared.
struct LibrarySnapshot {
  std::uint64_t count = 0;
  std::uint64_t sum = 0;  // of each entry's hash, mixed
  std::uint64_t xors = 0;  // of each entry's hash, mixed another way
  bool operator==(const LibrarySnapshot&) const = default;
};

LibrarySnapshot library_snapshot();

// One pass of the watcher: bumps `libver` when the snapshot changed since
// `previous` (nothing on the first pass, nothing while not ready).
void library_watch_pass(Handler& h, std::optional<LibrarySnapshot>& previous);

// Every 4 s, library_watch_pass; until `stop` is set.
void library_watcher(Handler& h, const std::atomic<bool>& stop);

// The native window's renderer check: one strike per check that finds the
// page silent for more than 75 s; two strikes in a row call for a reload.
struct PingWatch {
  static constexpr int PERIOD_S = 6;
  static constexpr double SILENCE_S = 75;
  int strikes = 0;
  // True when the page should be reloaded now (the strikes start again).
  bool check(double silence_s);
};

// Browser-window mode: stops the server once pings have stopped for 8 s.
void watchdog(Handler& h, ApiServer& server);

// Runs discovery, publishes the list and the screenshot pool, sets `ready`
// and starts a background size pass over the new list. Returns the list it
// published. Used by start-up, refresh and import.
GameListPtr scan_and_publish(Handler& h);

}  // namespace vyr
