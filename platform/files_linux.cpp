#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// Walks with directory descriptors so that each file costs one fstatat()
// relative to its folder instead of a lookup of its whole path.
std::int64_t dir_size(int dirfd) {
  DIR* d = fdopendir(dirfd);
  if (!d) {
    close(dirfd);
    return 0;
  }
  std::int64_t total = 0;
  std::vector<std::string> subdirs;
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    unsigned char type = e->d_type;
    if (type == DT_DIR) {
      subdirs.emplace_back(n);
      continue;
    }
    struct stat st {};
    if (type == DT_REG) {
      if (fstatat(dirfd, n, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) total += st.st_size;
      else if (S_ISDIR(st.st_mode)) subdirs.emplace_back(n);  // replaced meanwhile
      continue;
    }
    if (type == DT_LNK) {
      // A link counts as the file it points to; a link to a folder, or a
      // broken one, adds nothing.
      if (fstatat(dirfd, n, &st, 0) == 0 && S_ISREG(st.st_mode)) total += st.st_size;
      continue;
    }
    if (type == DT_UNKNOWN) {
      if (fstatat(dirfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) subdirs.emplace_back(n);
      else if (S_ISREG(st.st_mode)) total += st.st_size;
      else if (S_ISLNK(st.st_mode) && fstatat(dirfd, n, &st, 0) == 0 && S_ISREG(st.st_mode)) total += st.st_size;
    }
  }
  // Sub-folders once this listing is finished: one descriptor per level of
  // depth stays open, not one per folder seen.
  int fd = dirfd;
  for (const auto& s : subdirs) {
    int sub = openat(fd, s.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) total += dir_size(sub);
  }
  closedir(d);
  return total;
}

}  // namespace

static double birth_or_change_time(const struct statx& sx) {
  if (sx.stx_mask & STATX_BTIME) return sx.stx_btime.tv_sec + sx.stx_btime.tv_nsec / 1e9;
  if (sx.stx_mask & STATX_CTIME) return sx.stx_ctime.tv_sec + sx.stx_ctime.tv_nsec / 1e9;
  return 0;
}

// Creation time of an open file, asked of the descriptor: no second lookup of
// its path. Kernels from 6.11 take a null path here and skip copying an empty
// name from user space, a measurable share of a call made once per folder a
// scan lists; older ones refuse it (EFAULT) and get the empty name instead.
static double created_at(int fd) {
  static std::atomic<bool> null_path_ok{true};
  struct statx sx {};
  const unsigned mask = STATX_BTIME | STATX_CTIME;
  if (null_path_ok.load(std::memory_order_relaxed)) {
    // Straight to the kernel: the C library declares the path non-null,
    // which the compiler and the sanitizers would hold against this call.
    if (syscall(SYS_statx, fd, static_cast<const char*>(nullptr), AT_EMPTY_PATH, mask, &sx) == 0)
      return birth_or_change_time(sx);
    if (errno != EFAULT) return 0;
    null_path_ok.store(false, std::memory_order_relaxed);
  }
  return statx(fd, "", AT_EMPTY_PATH, mask, &sx) == 0 ? birth_or_change_time(sx) : 0;
}

OpenDir::OpenDir(const std::string& dir) : fd_(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

OpenDir::OpenDir(OpenDir&& o) noexcept : fd_(o.fd_), listed_(o.listed_) { o.fd_ = -1; }

OpenDir& OpenDir::operator=(OpenDir&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    listed_ = o.listed_;
    o.fd_ = -1;
  }
  return *this;
}

OpenDir::~OpenDir() { close(); }

bool OpenDir::ok() const { return fd_ >= 0; }

void OpenDir::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::optional<std::vector<DirItem>> OpenDir::list(DirInfo* info) const {
  // getdents64 on a plain descriptor: a listing costs open, read and close,
  // nothing more, as discovery lists thousands of folders per scan.
  if (fd_ < 0) return std::nullopt;
  const int fd = fd_;
  if (listed_ && lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
  listed_ = true;
  if (info) info->created = created_at(fd);
  std::vector<DirItem> out;
  // Room for a usual game folder, kept below the allocator's large sizes
  // (which first sweep its caches of small blocks).
  out.reserve(16);
  alignas(struct dirent64) char buf[16384];
  while (true) {
    ssize_t n = getdents64(fd, buf, sizeof buf);
    if (n <= 0) break;  // end, or an error: keep what was read
    for (ssize_t off = 0; off < n;) {
      auto* e = reinterpret_cast<struct dirent64*>(buf + off);
      off += e->d_reclen;
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      DirItem item;
      item.name = name;
      unsigned char type = e->d_type;
      struct stat st {};
      if (type == DT_UNKNOWN && fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) type = DT_DIR;
        else if (S_ISREG(st.st_mode)) type = DT_REG;
        else if (S_ISLNK(st.st_mode)) type = DT_LNK;
      }
      if (type == DT_LNK) {
        item.link = true;
        if (fstatat(fd, name, &st, 0) == 0) {
          item.dir = S_ISDIR(st.st_mode);
          item.file = S_ISREG(st.st_mode);
        }
      } else {
        item.dir = type == DT_DIR;
        item.file = type == DT_REG;
      }
      out.push_back(std::move(item));
    }
  }
  return out;
}

std::optional<std::uintmax_t> OpenDir::file_size_at(const std::string& rel) const {
  struct stat st {};
  if (fd_ < 0 || fstatat(fd_, rel.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uintmax_t>(st.st_size);
}

std::optional<std::vector<DirItem>> list_dir(const std::string& dir, DirInfo* info) { return OpenDir(dir).list(info); }

PathInfo path_info(const std::string& path) {
  PathInfo out;
  const unsigned mask = STATX_TYPE | STATX_SIZE | STATX_BTIME | STATX_CTIME;
  struct statx sx {};
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, mask, &sx) != 0) return out;
  out.exists = true;
  out.created = birth_or_change_time(sx);
  // Only a link needs a second call, for the type and size of its target.
  if (S_ISLNK(sx.stx_mode) && statx(AT_FDCWD, path.c_str(), 0, mask, &sx) != 0) return out;
  out.dir = S_ISDIR(sx.stx_mode);
  out.file = S_ISREG(sx.stx_mode);
  if (out.file) out.size = sx.stx_size;
  return out;
}

std::optional<std::uintmax_t> regular_file_size(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uintmax_t>(st.st_size);
}

std::int64_t tree_size(const fs::path& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  return dir_size(fd);
}

bool copy_file_times(const fs::path& from, const fs::path& to) {
  struct stat st {};
  if (stat(from.c_str(), &st) != 0) return false;
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  return utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
}

std::string child_identity(const std::string& parent, const std::string& name) {
  if (!parent.empty() && parent.back() == '/') return parent + name;
  return parent + "/" + name;
}

}  // namespace platform
