#include "play/running.h"

namespace vyr {

std::mutex RUNNING_LOCK;
std::set<std::string> RUNNING;

std::set<std::string> running_keys() {
  std::lock_guard lk(RUNNING_LOCK);
  return RUNNING;
}

}  // namespace vyr
