// File system helpers whose fast or exact form depends on the OS.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

// One entry of a folder listing. The types follow a symbolic link (a link
// to a folder has dir and link set); a broken link has only link set.
struct DirItem {
  std::string name;
  bool dir = false;
  bool file = false;  // a regular file
  bool link = false;
};

// The entries of a folder except "." and "..", in the order the file system
// lists them; nullopt when it cannot be opened. Types come with the listing
// where the file system reports them, so only links cost an extra stat.
// With `info`, also tells about the folder itself (the one a link leads to).
struct DirInfo {
  double created = 0;  // creation_time(), 0 when unknown
};
std::optional<std::vector<DirItem>> list_dir(const std::string& dir, DirInfo* info = nullptr);

// A folder kept open after its listing, so that paths inside it can be
// looked up without resolving the folder's own path again.
class OpenDir {
 public:
  OpenDir() = default;
  explicit OpenDir(const std::string& dir);
  OpenDir(OpenDir&& o) noexcept;
  OpenDir& operator=(OpenDir&& o) noexcept;
  OpenDir(const OpenDir&) = delete;
  OpenDir& operator=(const OpenDir&) = delete;
  ~OpenDir();

  bool ok() const;
  void close();
  // As list_dir().
  std::optional<std::vector<DirItem>> list(DirInfo* info = nullptr) const;
  // As regular_file_size(), for a path relative to this folder ("/"-separated).
  std::optional<std::uintmax_t> file_size_at(const std::string& rel) const;

 private:
#ifdef _WIN32
  std::wstring dir_;  // empty when the folder could not be opened
#else
  int fd_ = -1;
  mutable bool listed_ = false;
#endif
};

// What one status call tells about a path: its type and the size of a
// regular file (a link followed), and its creation time as creation_time()
// gives it (a link's own). Nothing is set for a path that cannot be read; a
// broken link exists with neither type.
struct PathInfo {
  bool exists = false;
  bool dir = false;
  bool file = false;       // a regular file
  std::uintmax_t size = 0;  // regular files only
  double created = 0;       // 0 when unknown
};
PathInfo path_info(const std::string& path);

// Size of a regular file (a link followed); nullopt for anything else or on
// error. Cheaper than a path object for names built as strings.
std::optional<std::uintmax_t> regular_file_size(const std::string& path);

// Bytes of every file below `folder`. Symbolic links to folders are not
// followed (a link to a file counts with its target's size); files that
// cannot be measured and folders that cannot be listed add nothing.
std::int64_t tree_size(const fs::path& folder);

// Gives `to` the access and modification times of `from`. False on error.
bool copy_file_times(const fs::path& from, const fs::path& to);

// The path_identity() of the entry `name` directly inside a folder whose
// identity is `parent`, for an entry that is not a symbolic link (so that
// nothing has to be resolved again).
std::string child_identity(const std::string& parent, const std::string& name);

}  // namespace platform
