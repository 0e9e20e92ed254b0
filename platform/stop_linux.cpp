/*
 * Turns SIGINT and SIGTERM into a byte on a pipe; a detached thread blocked on the read end then
 * runs the callback as ordinary code.
 */
#include "platform/stop.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace platform {

namespace {

int STOP_FD = -1;

// Only wakes the waiting thread: the signal may land on any thread.
void on_stop_signal(int) {
  int saved = errno;
  char c = 1;
  (void)!write(STOP_FD, &c, 1);
  errno = saved;
}

}  // namespace

bool on_stop_request(std::function<void()> fn) {
  int stop_pipe[2];
  if (pipe2(stop_pipe, O_CLOEXEC) != 0) return false;
  // Set before the handlers are installed, since a signal may arrive at once.
  STOP_FD = stop_pipe[1];
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // Writing to a closed pipe or socket now fails with EPIPE instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  std::thread([fn = std::move(fn), fd = stop_pipe[0]] {
    char c;
    while (read(fd, &c, 1) < 0 && errno == EINTR) {
    }
    fn();
  }).detach();
  return true;
}

}  // namespace platform
