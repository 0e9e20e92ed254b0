#include "app/lifecycle.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <thread>

#include "library/analysis.h"
#include "library/discovery.h"
#include "platform/platform.h"

namespace vyr {

namespace fs = std::filesystem;

namespace {

// splitmix64's finaliser: spreads every input bit over the whole word.
std::uint64_t mix64(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

}  // namespace

LibrarySnapshot library_snapshot() {
  LibrarySnapshot snap;
  std::hash<std::string_view> hash;
  // Entry names in the system's own form (wide on Windows), hashed as they are.
  std::hash<fs::path::string_type> hash_name;
  for (const auto& root : library_roots()) {
    const std::uint64_t in_root = mix64(hash(root));
    std::error_code ec;
    fs::directory_iterator it(root, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const std::uint64_t h = mix64(in_root ^ mix64(hash_name(it->path().filename().native())));
      ++snap.count;
      snap.sum += h;
      snap.xors ^= mix64(h ^ 0x9e3779b97f4a7c15ull);
    }
  }
  return snap;
}

void library_watch_pass(Handler& h, std::optional<LibrarySnapshot>& previous) {
  if (!h.ready) return;
  try {
    LibrarySnapshot snap = library_snapshot();
    if (previous && *previous != snap) ++h.libver;
    previous = std::move(snap);
  } catch (...) {
  }
}

static void sleep_unless(const std::atomic<bool>& stop, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!stop && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void library_watcher(Handler& h, const std::atomic<bool>& stop) {
  std::optional<LibrarySnapshot> previous;
  while (!stop) {
    sleep_unless(stop, 4.0);
    if (stop) break;
    library_watch_pass(h, previous);
  }
}

bool PingWatch::check(double silence_s) {
  strikes = silence_s > SILENCE_S ? strikes + 1 : 0;
  if (strikes < 2) return false;
  strikes = 0;
  return true;
}

void watchdog(Handler& h, ApiServer& server) {
  while (true) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    double last;
    {
      std::lock_guard lk(h.lock);
      last = h.last_ping;
    }
    if (now_seconds() - last > 8) {
      server.stop();
      return;
    }
  }
}

GameListPtr scan_and_publish(Handler& h) {
  try {
    auto [games, shots] = discover_games();
    GameList copy = games;
    h.publish(std::move(games), std::move(shots));
    h.ready = true;
    // The scan's working memory is free now, spread through the heaps.
    platform::release_free_memory();
    std::thread([copy = std::move(copy)] {
      compute_sizes(copy);
      platform::release_free_memory();
    }).detach();
    return h.games();
  } catch (...) {
    // A failed scan must not leave the page waiting forever: publish an
    // empty library so the user sees the program instead of a spinner.
    h.publish({}, {});
    h.ready = true;
    return h.games();
  }
}

}  // namespace vyr
