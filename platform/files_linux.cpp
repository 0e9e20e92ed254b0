#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
