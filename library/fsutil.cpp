#include "library/fsutil.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace vyr {

bool atomic_write(const fs::path& target, std::string_view data) {
  std::error_code ec;
  return atomic_write(target, data, ec);
}

bool atomic_write(const fs::path& target, std::string_view data, std::error_code& ec) {
  fs::path tmp = target;
  tmp += ".tmp";
  return atomic_write(target, data, ec, tmp);
}

bool atomic_write(const fs::path& target, std::string_view data, std::error_code& ec, const fs::path& tmp) {
  ec.clear();
  // Records errno as the failure and removes the half-written temporary file.
  auto fail = [&](int fd) {
    ec.assign(errno, std::generic_category());
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return false;
  };
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    ec.assign(errno, std::generic_category());
    return false;
  }
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(fd);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(fd);
  if (::close(fd) != 0) return fail(-1);
  if (std::rename(tmp.c_str(), target.c_str()) != 0) return fail(-1);
  // Make the rename itself durable.
  int dfd = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

std::optional<std::string> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(ss).str();
}

}  // namespace vyr
