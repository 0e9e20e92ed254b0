// How a forced end of a process tree turned out, shared by each system's
// process code (not part of the platform interface).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/process.h"

namespace platform {

// What the end signals met: whether any reached a process, whether the
// system refused one, and the code (with its text) of any other failure.
struct KillAttempt {
  bool sent = false;
  bool denied = false;
  std::string denied_message;
  int denied_code = 0;
  int failed = 0;
  std::string failed_message;
};

// The outcome: refused, nothing to end, failed, or else ended once `alive`
// turns false within `timeout` seconds (polled), timed out otherwise.
inline KillResult kill_outcome(const KillAttempt& a, double timeout, const std::function<bool()>& alive) {
  KillResult r;
  if (a.denied) {
    r.outcome = KillOutcome::Denied;
    r.message = a.denied_message;
    r.code = a.denied_code;
    return r;
  }
  if (!a.sent) {
    r.outcome = a.failed ? KillOutcome::Failed : KillOutcome::NotFound;
    if (a.failed) {
      r.message = a.failed_message;
      r.code = a.failed;
    }
    return r;
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  while (alive()) {
    if (std::chrono::steady_clock::now() >= until) {
      r.outcome = KillOutcome::TimedOut;
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  r.outcome = KillOutcome::Ended;
  return r;
}

}  // namespace platform
