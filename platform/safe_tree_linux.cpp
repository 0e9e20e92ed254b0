#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/posix_io.h"
#include "platform/safe_tree.h"

namespace platform {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Opens the folder `name` inside `dirfd`, never through a link: a missing
// folder is made, a link in its place is replaced by a real folder.
int open_or_make_dir(int dirfd, const std::string& name, std::error_code& ec) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    int err = errno;
    if (err == ENOENT) {
      if (mkdirat(dirfd, name.c_str(), 0755) != 0 && errno != EEXIST) {
        ec = last_error();
        return -1;
      }
      continue;
    }
    if (err != ELOOP && err != ENOTDIR) {
      ec = {err, std::generic_category()};
      return -1;
    }
    struct stat st {};
    if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ec = last_error();
      return -1;
    }
    if (!S_ISLNK(st.st_mode)) {
      // A file where a folder belongs: not ours to remove.
      ec = {ENOTDIR, std::generic_category()};
      return -1;
    }
    if (unlinkat(dirfd, name.c_str(), 0) != 0 && errno != ENOENT) {
      ec = last_error();
      return -1;
    }
  }
  ec = {ELOOP, std::generic_category()};
  return -1;
}

}  // namespace

SafeTree::SafeTree(std::string parent, std::string name) : parent_(std::move(parent)), name_(std::move(name)) {}

SafeTree::~SafeTree() {
  if (cached_fd_ >= 0) close(cached_fd_);
  if (root_ >= 0) close(root_);
}

bool SafeTree::opened() const { return root_ >= 0; }

int SafeTree::open_root(std::error_code& ec) {
  if (root_ >= 0) return root_;
  std::error_code mk;
  std::filesystem::create_directories(parent_, mk);  // the parent may be gone; it is trusted
  int pfd = open(parent_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (pfd < 0) {
    ec = last_error();
    return -1;
  }
  root_ = open_or_make_dir(pfd, name_, ec);
  close(pfd);
  return root_;
}

int SafeTree::open_dirs(const std::vector<std::string>& dirs, std::size_t count, std::error_code& ec) {
  if (open_root(ec) < 0) return -1;
  if (cached_fd_ >= 0 && cached_path_.size() == count &&
      std::equal(cached_path_.begin(), cached_path_.end(), dirs.begin()))
    return dup(cached_fd_);
  int cur = dup(root_);
  for (std::size_t i = 0; i < count && cur >= 0; ++i) {
    int next = open_or_make_dir(cur, dirs[i], ec);
    close(cur);
    cur = next;
  }
  if (cur < 0) return -1;
  if (cached_fd_ >= 0) close(cached_fd_);
  cached_fd_ = dup(cur);
  cached_path_.assign(dirs.begin(), dirs.begin() + static_cast<std::ptrdiff_t>(count));
  return cur;
}

bool SafeTree::make_dirs(const std::vector<std::string>& dirs, std::error_code& ec) {
  int fd = open_dirs(dirs, dirs.size(), ec);
  if (fd < 0) return false;
  close(fd);
  ec.clear();
  return true;
}

std::unique_ptr<SafeTree::Pending> SafeTree::create(const std::vector<std::string>& path, bool executable,
                                                    std::error_code& ec) {
  if (path.empty()) {
    ec = {EINVAL, std::generic_category()};
    return nullptr;
  }
  int dirfd = open_dirs(path, path.size() - 1, ec);
  if (dirfd < 0) return nullptr;
  // A hidden name of our own, made exclusively: an existing file or link of
  // that name is never opened.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = ".vyr-" + std::to_string(getpid()) + "-" + std::to_string(++serial_) + ".tmp";
    int fd =
        openat(dirfd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, executable ? 0755 : 0644);
    if (fd >= 0) {
      ec.clear();
      return std::unique_ptr<Pending>(new Pending(dirfd, fd, std::move(temp), path.back()));
    }
    if (errno != EEXIST) break;
  }
  ec = last_error();
  close(dirfd);
  return nullptr;
}

bool SafeTree::sync(std::error_code& ec) {
  ec.clear();
  if (root_ < 0) return true;
  // One flush of the whole file system instead of one per file: far cheaper
  // for a game's thousands of small files.
  if (syncfs(root_) != 0) {
    ec = last_error();
    return false;
  }
  return true;
}

SafeTree::Pending::Pending(int dirfd, int fd, std::string temp, std::string name)
    : dirfd_(dirfd), fd_(fd), temp_(std::move(temp)), name_(std::move(name)) {}

SafeTree::Pending::~Pending() {
  if (fd_ >= 0) close(fd_);
  if (!temp_.empty()) unlinkat(dirfd_, temp_.c_str(), 0);
  close(dirfd_);
}

static constexpr std::uint64_t kWritebackStep = 16u << 20;

static bool all_zero(const char* p, std::size_t n) { return n > 0 && p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0; }

bool SafeTree::Pending::write_all(const void* buf, std::size_t n, std::error_code& ec) {
  const auto* p = static_cast<const char*>(buf);
  // Long runs of zeros become holes: nothing to write to the disk, and the
  // file reads back the same.
  if (n >= 4096 && all_zero(p, n)) {
    if (lseek(fd_, static_cast<off_t>(n), SEEK_CUR) < 0) {
      ec = last_error();
      return false;
    }
    size_ += n;
    return true;
  }
  size_ += n;
  if (!write_fully(fd_, p, n, ec)) return false;
  // Large files go to the disk while the rest is unpacked; the final flush
  // then has little left to do.
  if ((unflushed_ += n) >= kWritebackStep) {
    start_writeback(fd_);
    unflushed_ = 0;
  }
  return true;
}

bool SafeTree::Pending::commit(std::int64_t mtime, std::error_code& ec) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(mtime);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  // A file that ends in a hole has its length only once it is set.
  if (ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
    ec = last_error();
    return false;
  }
  futimens(fd_, times);  // a time that cannot be set is not worth failing for
  int r = close(fd_);
  fd_ = -1;
  if (r != 0 && errno != EINTR) {
    ec = last_error();
    return false;
  }
  // The rename replaces the directory entry itself: whatever it pointed to
  // (a link's target, a hard-linked file elsewhere) is never written to.
  if (renameat(dirfd_, temp_.c_str(), dirfd_, name_.c_str()) != 0) {
    ec = last_error();
    return false;
  }
  temp_.clear();
  ec.clear();
  return true;
}

}  // namespace platform
