// Writing a new zip file from a list of files on disk, streamed: no file is
// ever held whole in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vyr {

struct ZipInput {
  std::string path;  // the file on disk
  std::string name;  // its entry name ("/"-separated)
  std::int64_t mtime = 0;
  bool executable = false;
  std::uint64_t size = 0;  // as listed; the entry holds what is read
};

struct ZipWriteHooks {
  // Asked before each file; true stops the writing.
  std::function<bool()> cancelled;
  // Told after each file has been added.
  std::function<void(std::size_t index)> file_done;
};

// Writes `files` as deflated entries (level 6, Zip64 where sizes need it,
// UTF-8 names flagged, modification times kept) into a new zip at `out`
// (an earlier file there is replaced; a link there is refused), flushed to
// disk before returning. Returns false when cancelled; throws
// std::runtime_error naming what failed otherwise. In both cases `out` is
// removed again.
bool write_zip(const std::string& out, const std::vector<ZipInput>& files, const ZipWriteHooks& hooks = {});

}  // namespace vyr
