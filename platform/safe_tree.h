// Writing files below one folder without ever leaving it, whatever is
// already inside: the unpacking of archives, which may come from anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace platform {

// The folder `name` inside `parent`. The parent path is taken as it is; from
// the folder down, no symbolic link is ever followed: a link found where a
// folder is needed is replaced by a real folder (its target is left alone),
// and every file is written under a temporary name and then renamed into
// place, so neither a symbolic nor a hard link planted inside can redirect a
// write elsewhere. Nothing is created before the first write.
class SafeTree {
 public:
  SafeTree(std::string parent, std::string name);
  ~SafeTree();
  SafeTree(const SafeTree&) = delete;
  SafeTree& operator=(const SafeTree&) = delete;

  // A file being written; dropped (its temporary file removed) unless
  // committed.
  class Pending {
   public:
    ~Pending();
    bool write_all(const void* buf, std::size_t n, std::error_code& ec);
    // Gives the file its modification time and puts it in place, replacing
    // a file or link of that name.
    bool commit(std::int64_t mtime, std::error_code& ec);

   private:
    friend class SafeTree;
#ifdef _WIN32
    Pending(void* file, std::wstring dir, std::wstring temp, std::wstring name);
    void* file_;  // a HANDLE, owned
    std::wstring dir_, temp_, name_;
    std::uint64_t size_ = 0;
#else
    Pending(int dirfd, int fd, std::string temp, std::string name);
    int dirfd_;  // owned
    int fd_;
    std::uint64_t size_ = 0;
    std::uint64_t unflushed_ = 0;
    std::string temp_, name_;
#endif
  };

  // Makes sure the folder at `dirs` (names below the tree's folder) exists.
  bool make_dirs(const std::vector<std::string>& dirs, std::error_code& ec);
  // Starts the file at `path` (names below the tree's folder, the last being
  // the file's own), creating its folders.
  std::unique_ptr<Pending> create(const std::vector<std::string>& path, bool executable, std::error_code& ec);
  // Flushes everything written so far to the disk.
  bool sync(std::error_code& ec);
  // True once the tree's folder exists (found or made by a write).
  bool opened() const;

 private:
  std::string parent_, name_;
#ifdef _WIN32
  // The folder at `dirs` (its full path), created as needed; empty on error.
  std::wstring open_dirs(const std::vector<std::string>& dirs, std::size_t count, std::error_code& ec);

  std::wstring root_;  // empty until the tree's folder exists
  std::vector<std::string> cached_path_;
  std::wstring cached_dir_;
#else
  int open_root(std::error_code& ec);
  // A new descriptor of the folder at `dirs`, created as needed; -1 on error.
  int open_dirs(const std::vector<std::string>& dirs, std::size_t count, std::error_code& ec);

  int root_ = -1;
  // The folder of the last file written: most archives list a folder's files
  // together, so each costs one lookup instead of one per level.
  std::vector<std::string> cached_path_;
  int cached_fd_ = -1;
#endif
  unsigned serial_ = 0;
};

}  // namespace platform
