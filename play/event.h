// A resettable event: one side sets it, another waits for it with a time-out.
#pragma once

#include <condition_variable>
#include <mutex>

namespace vyr {

class Event {
 public:
  void set();
  void clear();
  bool is_set() const;
  // Waits until the event is set or `seconds` have passed. True when it is set
  // (it stays set until clear()).
  bool wait(double seconds) const;

 private:
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  bool set_ = false;
};

}  // namespace vyr
