/*
 * A flag under a mutex, paired with a condition variable that wakes all waiters when the flag
 * turns true.
 */
#include "play/event.h"

#include <chrono>

namespace vyr {

void Event::set() {
  {
    std::lock_guard lk(m_);
    set_ = true;
  }
  cv_.notify_all();
}

void Event::clear() {
  std::lock_guard lk(m_);
  set_ = false;
}

bool Event::is_set() const {
  std::lock_guard lk(m_);
  return set_;
}

bool Event::wait(double seconds) const {
  std::unique_lock lk(m_);
  // Zero or less polls the flag without blocking.
  if (seconds <= 0) return set_;
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  return cv_.wait_until(lk, until, [this] { return set_; });
}

}  // namespace vyr
