// Writing through a POSIX descriptor, shared by this system's file code.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <system_error>

namespace platform {

// Writes all `n` bytes, retrying short and interrupted writes.
inline bool write_fully(int fd, const void* buf, std::size_t n, std::error_code& ec) {
  const auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      ec.assign(errno, std::generic_category());
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  ec.clear();
  return true;
}

// Starts writing the file's data to the disk without waiting for it, so a
// later flush has little left to do. Best effort.
inline void start_writeback(int fd) { ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

}  // namespace platform
