/*
 * Force-closes a game by its key, first with its whole process tree and, when that fails, the
 * launched process alone. The result pairs success with a message, which stays empty on success.
 */
#include "platform/process.h"
#include "play/launch.h"
#include "play/running.h"
#include "play/timing.h"

namespace vyr {

std::pair<bool, std::string> stop_game(const std::string& key) {
  platform::ProcessPtr proc = running_proc(key);
  if (!proc) return {false, "That game does not seem to be running anymore."};

  platform::KillResult r = platform::end_process_tree(*proc, play_timing().stop_timeout);
  std::string reason;
  switch (r.outcome) {
    case platform::KillOutcome::Ended:
    // A process that is already gone counts as closed.
    case platform::KillOutcome::NotFound:
      return {true, ""};
    case platform::KillOutcome::TimedOut:
      reason = "Timed out waiting for the game to close.";
      break;
    case platform::KillOutcome::Denied:
      reason = platform::blocked_reason();
      break;
    case platform::KillOutcome::Failed:
      reason = r.message.empty() ? platform::end_failed_reason(r.code) : r.message;
      break;
  }
  // Last resort: the launched process alone.
  std::string error;
  // When this fails too, the reason from the tree attempt is reported, not `error`.
  if (platform::end_process(*proc, error)) return {true, ""};
  return {false, reason};
}

}  // namespace vyr
