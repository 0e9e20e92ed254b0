// Plain file input and output for the storage jobs: large files read and
// written in a stream, with the durability and link rules those jobs need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace platform {

// What the storage jobs need to know about one file (a link followed).
struct FileStat {
  std::uint64_t size = 0;
  std::int64_t mtime = 0;  // seconds since the epoch
  bool executable = false;
};
std::optional<FileStat> stat_file(const std::string& path, std::error_code& ec);

// One open file, closed when the object goes.
class File {
 public:
  File() = default;
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // For reading (a link is followed).
  static File open_read(const std::string& path, std::error_code& ec);
  // A new, empty file for writing; an existing file is truncated. A symbolic
  // link at `path` is never followed: the call fails instead.
  static File create(const std::string& path, std::error_code& ec);

  bool is_open() const { return fd_ != kClosed; }
  // Reads up to n bytes; 0 at the end. Retries interrupted reads.
  std::size_t read(void* buf, std::size_t n, std::error_code& ec);
  bool write_all(const void* buf, std::size_t n, std::error_code& ec);
  bool seek(std::uint64_t offset, std::error_code& ec);
  // Flushes the file's data to the disk.
  bool sync(std::error_code& ec);
  // Flushes the file's data, and of its metadata only what reading the data
  // back needs (its size): cheaper than `sync` for a file only appended to.
  bool sync_data(std::error_code& ec);
  // Starts writing what was written so far to the disk, without waiting:
  // called along the way, it leaves the final sync little to do.
  void start_writeback();
  bool close(std::error_code& ec);

 private:
#ifdef _WIN32
  using Native = void*;  // a HANDLE
  static constexpr Native kClosed = nullptr;
#else
  using Native = int;  // a descriptor
  static constexpr Native kClosed = -1;
#endif
  explicit File(Native fd) : fd_(fd) {}
  Native fd_ = kClosed;
};

// Flushes a folder's entries (a rename or a new file in it) to the disk.
bool sync_folder(const std::string& dir, std::error_code& ec);

// Renames `from` to `to` only when nothing exists at `to`; fails with
// "file exists" otherwise, so that no file is ever replaced by accident.
bool rename_no_replace(const std::string& from, const std::string& to, std::error_code& ec);

// Puts `from` in the place of `to`, replacing a file there in one step, and
// makes the change durable: a reader sees the old file or the new one, never
// a mix, also after a power cut.
bool replace_file(const std::string& from, const std::string& to, std::error_code& ec);

// True when something (a file, folder or link, even a broken one) exists at
// the path.
bool entry_exists(const std::string& path);

}  // namespace platform
