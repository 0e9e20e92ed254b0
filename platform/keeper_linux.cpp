// A followed game runs below a keeper process that is a child subreaper
// (prctl PR_SET_CHILD_SUBREAPER): every process that descends from the game
// and loses its parent, also one that detached into a session of its own, is
// re-parented to the keeper instead of to init. So the whole tree stays
// reachable through parent links, for timing and for Stop, and the keeper
// collects every exit, leaving no zombies. The keeper lives until the last of
// them is gone.
//
// The keeper is a fresh run of this program's executable rather than a fork
// of the running program: a fork would hold a copy-on-write image of the
// whole program (and every descriptor it has open) for as long as the game
// runs. The marker argument is recognised here, before main() and before any
// other initialisation of the program, and the keeper never returns to it.
#include "platform/keeper_linux.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::keeper {

const char* const FLAG = "--vyr-game-keeper";
const char* const NAME = "vyr-keeper";

namespace {

void report(int err) {
  while (::write(STATUS_FD, &err, sizeof err) < 0 && errno == EINTR) {
  }
}

[[noreturn]] void run(char** game_argv) {
  ::prctl(PR_SET_NAME, NAME, 0, 0, 0);
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
    report(errno);
    ::_exit(127);
  }
  const char started = STARTED;
  while (::write(STATUS_FD, &started, 1) < 0 && errno == EINTR) {
  }
  // The game's exec closes the status descriptor, which tells the program
  // that the game started.
  ::fcntl(STATUS_FD, F_SETFD, FD_CLOEXEC);
  pid_t game = ::fork();
  if (game == 0) {
    ::execv(game_argv[0], game_argv);
    report(errno);
    ::_exit(127);
  }
  if (game < 0) {
    report(errno);
    ::_exit(127);
  }
  ::close(STATUS_FD);
  while (true) {
    pid_t r = ::waitpid(-1, nullptr, __WALL);
    if (r < 0 && errno == ECHILD) ::_exit(0);
  }
}

// Runs before main() with the process's arguments (glibc passes them to
// initialisers of the executable).
__attribute__((constructor(101))) void keeper_entry(int argc, char** argv, char**) {
  if (argc >= 3 && argv[1] && std::strcmp(argv[1], FLAG) == 0) run(argv + 2);
}

}  // namespace

}  // namespace platform::keeper
