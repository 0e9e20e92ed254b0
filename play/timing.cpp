#include "play/timing.h"

#include <mutex>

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

}  // namespace vyr
