// Starting a game as a process of its own, watching it, and ending it with
// everything it started.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

// A process this program started. It is reaped as soon as it exits, so it
// never lingers as a zombie; until then its id cannot be reused, which keeps
// end_process from hitting an unrelated program.
class Process {
 public:
  struct State;
  explicit Process(std::shared_ptr<State> s);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  int pid() const;
  // False once the process has exited.
  bool running() const;
  // Waits until the process has exited or `seconds` have passed; true when it
  // has exited.
  bool wait_exit(double seconds) const;

 private:
  friend struct ProcessAccess;
  std::shared_ptr<State> state_;
};
using ProcessPtr = std::shared_ptr<Process>;

struct StartResult {
  ProcessPtr process;  // null when it could not be started
  std::string error;   // a sentence for the user when it could not
};

// Starts a game's executable without waiting for it: in the executable's own
// folder, with this program's environment, no arguments and no shell, as the
// leader of a new process group so that it outlives this program and can be
// ended as a whole. A program of this system is started as it is; a Windows
// program through Wine.
//
// With `follow` the game is started below a small keeper process (the
// returned process) that adopts every process descending from the game,
// also those that detach or whose parent exits, so that game_alive can
// follow a launcher that starts the real game and exits at once.
StartResult start_game(const fs::path& exe, bool follow = false);

// Whether the game still runs. Plainly started: while the launched process
// lives. Followed: while any process that descends from it lives, except the
// processes that serve a whole Wine prefix rather than the game (wineserver
// and Wine's own Windows services): every Windows program of the prefix
// shares them and they end on their own schedule, a few seconds after the
// last program or not before another one ends.
bool game_alive(const Process& p);

enum class KillOutcome {
  Ended,     // the process and its group are gone
  NotFound,  // there was nothing left to end
  Denied,    // the system refused (the game runs with other privileges)
  TimedOut,  // still there when the time ran out
  Failed,    // any other failure; see message and code
};
struct KillResult {
  KillOutcome outcome = KillOutcome::Failed;
  std::string message;
  int code = 0;
};

// Force-ends the process, every process of its group and every descendant it
// started, and waits at most `timeout` seconds for them to be gone.
KillResult end_process_tree(const Process& p, double timeout);

// Force-ends the launched process alone. True when it is gone or was ended;
// otherwise false with the reason in `error`.
bool end_process(const Process& p, std::string& error);

// The sentences for a refused or failed forced end, in this system's words.
std::string blocked_reason();
std::string end_failed_reason(int code);

// Full path of a program found on the executable search path; empty when none.
std::string find_program(const std::string& name);

// Starts a program that must outlive this one: `argv[0]` is its full path,
// the arguments go to it as they are (no shell reads them). It runs in a
// session of its own, with no terminal, standard streams on /dev/null and
// none of this program's other open files. False with the reason in `error`
// when it could not be started.
bool start_detached(const std::vector<std::string>& argv, std::string& error);

// Runs the batch file `bat` through the system's command interpreter, in the
// batch file's folder, with this program's environment plus `env`, without
// waiting: no window, a process group of its own, none of this program's
// handles, so it outlives this program. Windows only; elsewhere false with
// the reason.
bool start_batch_hidden(const std::string& bat, const std::vector<std::pair<std::string, std::string>>& env,
                        std::string& error);

// Runs a PowerShell command with no window and waits for it at most
// `timeout` seconds; false when it could not run or did not end in time.
// Windows only; elsewhere false.
bool run_powershell_hidden(const std::string& command, double timeout);

}  // namespace platform
