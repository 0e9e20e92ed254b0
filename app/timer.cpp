#include "app/timer.h"

namespace vyr {

OneShotTimer::OneShotTimer() : worker_([this] { loop(); }) {}

OneShotTimer::~OneShotTimer() {
  {
    std::lock_guard lk(m_);
    stop_ = true;
  }
  cv_.notify_all();
  worker_.join();
}

void OneShotTimer::schedule(std::chrono::milliseconds delay, std::function<void()> fn) {
  {
    std::lock_guard lk(m_);
    fn_ = std::move(fn);
    due_ = std::chrono::steady_clock::now() + delay;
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
