/*
 * Keeps one shared timing behind a lock and hands it out and takes it in as whole copies, so a
 * change reaches only those who ask afterwards. The parser fills the caller's own value and leaves
 * the shared one alone.
 */
#include "play/timing.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

#include "api/handler.h"

namespace vyr {

namespace {
std::mutex timing_lock;
PlayTiming current;
}  // namespace

PlayTiming play_timing() {
  std::lock_guard lk(timing_lock);
  return current;
}

void set_play_timing(PlayTiming t) {
  std::lock_guard lk(timing_lock);
  current = std::move(t);
}

double play_now(const PlayTiming& t) { return t.now ? t.now() : now_seconds(); }

bool parse_play_timing(std::string_view text, PlayTiming& t) {
  PlayTiming out = t;
  size_t at = 0;
  while (at < text.size()) {
    size_t comma = text.find(',', at);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view item = text.substr(at, comma - at);
    at = comma + 1;
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) return false;
    std::string value(item.substr(eq + 1));
    char* end = nullptr;
    double v = std::strtod(value.c_str(), &end);
    // `*end` refuses trailing text, so "2s" fails while "2" passes; 86400 itself is still
    // accepted.
    if (value.empty() || *end || !std::isfinite(v) || v < 0 || v > 86400) return false;
    std::string_view name = item.substr(0, eq);
    // Zero is refused for the two intervals but allowed for `min` and `idle`.
    if (name == "tick" && v > 0)
      out.tick = v;
    else if (name == "flush" && v > 0)
      out.flush_every = v;
    else if (name == "min")
      out.min_session = v;
    else if (name == "idle")
      out.idle_limit = v;
    else
      return false;
  }
  t = std::move(out);
  return true;
}

}  // namespace vyr
