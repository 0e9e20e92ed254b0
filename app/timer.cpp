#include "app/timer.h"

namespace vyr {

OneShotTimer::OneShotTimer() = default;

OneShotTimer::~OneShotTimer() {
  {
    std::lock_guard lk(m_);
    stop_ = true;
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void OneShotTimer::schedule(std::chrono::milliseconds delay, std::function<void()> fn) {
  {
    std::lock_guard lk(m_);
    fn_ = std::move(fn);
    due_ = std::chrono::steady_clock::now() + delay;
    // The thread starts with the first use, never before main() has set up
    // the program's signal handling (a timer may be a static object).
    if (!worker_.joinable()) worker_ = std::thread([this] { loop(); });
  }
  cv_.notify_all();
}

void OneShotTimer::flush() {
  std::function<void()> fn;
  {
    std::lock_guard lk(m_);
    fn.swap(fn_);
  }
  if (fn) fn();
}

void OneShotTimer::loop() {
  std::unique_lock lk(m_);
  while (!stop_) {
    if (!fn_) {
      cv_.wait(lk);
      continue;
    }
    if (cv_.wait_until(lk, due_) == std::cv_status::timeout && fn_ && std::chrono::steady_clock::now() >= due_) {
      std::function<void()> fn;
      fn.swap(fn_);
      lk.unlock();
      fn();
      lk.lock();
    }
  }
}

}  // namespace vyr
