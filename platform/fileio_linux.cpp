/*
 * Implements the file calls of fileio.h on raw Linux descriptors. A File holds one descriptor, or
 * -1 when closed; open_read and create produce it, moves hand it on, and close or the destructor
 * releases it. Failures come back through `ec`, taken from errno, and success clears it. The free
 * functions work on paths instead, and replace_file relies on sync_folder to get its rename onto
 * the disk.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/fileio.h"
#include "platform/posix_io.h"

namespace platform {

// Call this straight after the failed call: any later library call may change errno.
static std::error_code last_error() { return {errno, std::generic_category()}; }

std::optional<FileStat> stat_file(const std::string& path, std::error_code& ec) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    ec = last_error();
    return std::nullopt;
  }
  ec.clear();
  FileStat out;
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  // One execute bit, be it owner, group or other, is enough: 0755 gives true, 0644 false.
  out.executable = (st.st_mode & 0111) != 0;
  return out;
}

// The source is left at -1 so that only one object closes the descriptor.
File::File(File&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

File File::open_read(const std::string& path, std::error_code& ec) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ec = last_error();
    return File();
  }
  ec.clear();
  // Read straight through, once: let the kernel read ahead generously.
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return File(fd);
}

File File::create(const std::string& path, std::error_code& ec) {
  // O_NOFOLLOW guards only the last part of the path; links among its parent folders are still
  // followed.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    ec = last_error();
    return File();
  }
  ec.clear();
  return File(fd);
}

std::size_t File::read(void* buf, std::size_t n, std::error_code& ec) {
  ec.clear();
  auto* p = static_cast<char*>(buf);
  std::size_t got = 0;
  // One read may return less than asked, so 100 bytes can arrive as 60 and then 40. A result below
  // n with `ec` clear therefore means the end of the file.
  while (got < n) {
    ssize_t r = ::read(fd_, p + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      ec = last_error();
      return got;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

bool File::write_all(const void* buf, std::size_t n, std::error_code& ec) { return write_fully(fd_, buf, n, ec); }

bool File::seek(std::uint64_t offset, std::error_code& ec) {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    ec = last_error();
    return false;
  }
  ec.clear();
  return true;
}

bool File::sync(std::error_code& ec) {
  if (::fsync(fd_) != 0) {
    ec = last_error();
    return false;
  }
  ec.clear();
  return true;
}

bool File::sync_data(std::error_code& ec) {
  if (::fdatasync(fd_) != 0) {
    ec = last_error();
    return false;
  }
  ec.clear();
  return true;
}

void File::start_writeback() {
  // Qualified, since the plain name would find this member, which takes no descriptor.
  if (fd_ >= 0) platform::start_writeback(fd_);
}

bool File::close(std::error_code& ec) {
  ec.clear();
  if (fd_ < 0) return true;
  int r = ::close(fd_);
  // Linux frees the descriptor even when close reports an error, so it is forgotten first and
  // EINTR counts as closed.
  fd_ = -1;
  if (r != 0 && errno != EINTR) {
    ec = last_error();
    return false;
  }
  return true;
}

bool sync_folder(const std::string& dir, std::error_code& ec) {
  // A bare name such as "a.db" has an empty parent path, which means the current folder.
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    ec = last_error();
    return false;
  }
  bool ok = ::fsync(fd) == 0;
  // Read before the close below can overwrite errno.
  ec = ok ? std::error_code() : last_error();
  ::close(fd);
  return ok;
}

bool rename_no_replace(const std::string& from, const std::string& to, std::error_code& ec) {
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    ec.clear();
    return true;
  }
  // Only these two say that the exclusive rename is unsupported; others, such as EEXIST, are
  // final.
  if (errno != EINVAL && errno != ENOSYS) {
    ec = last_error();
    return false;
  }
  // A file system without the exclusive rename: a hard link fails just the
  // same when the name is taken.
  if (::link(from.c_str(), to.c_str()) != 0) {
    ec = last_error();
    return false;
  }
  ::unlink(from.c_str());
  ec.clear();
  return true;
}

bool replace_file(const std::string& from, const std::string& to, std::error_code& ec) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    ec = last_error();
    return false;
  }
  // The rename itself reaches the disk only with its folder.
  std::string dir = std::filesystem::path(to).parent_path().string();
  std::error_code ignored;
  sync_folder(dir, ignored);
  ec.clear();
  return true;
}

bool entry_exists(const std::string& path) {
  struct stat st {};
  // lstat examines a link itself, where stat would fail on a broken one.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace platform
