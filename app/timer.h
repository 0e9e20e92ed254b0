// A one-shot timer that runs its work on a background thread. Scheduling it
// again before it fires replaces the pending run, so a burst of events
// produces one run after the last of them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vyr {

class OneShotTimer {
 public:
  OneShotTimer();
  ~OneShotTimer();
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  // Runs `fn` after `delay`, cancelling any pending run.
  void schedule(std::chrono::milliseconds delay, std::function<void()> fn);
  // Runs the pending work now (on the calling thread), if any.
  void flush();

 private:
  void loop();
  std::mutex m_;
  std::condition_variable cv_;
  std::function<void()> fn_;
  std::chrono::steady_clock::time_point due_;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace vyr
