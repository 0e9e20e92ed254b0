// Reading zip files back: checking an archive just written, and unpacking
// any archive (ours, or one made by another tool) into a folder.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vyr {

// Reads every entry back through its CRC-32 and compares the entries with
// `expected` (name and size, in order). False when anything differs or
// cannot be read.
bool verify_zip(const std::string& path, const std::vector<std::pair<std::string, std::uint64_t>>& expected);

using ByteProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// Thrown by extract_zip when an entry's data is damaged: its CRC-32 does not
// match or it does not decompress.
struct ZipCorrupt : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ExtractResult {
  std::size_t files = 0;    // files written
  std::size_t skipped = 0;  // entries left out: unusable names, links, devices
};

// Unpacks every entry of the zip at `zip` into the folder `name` inside
// `parent`, in the order of the archive's central directory. Nothing is
// written outside that folder, whatever the archive holds (see
// safe_entry_path and platform::SafeTree); entries stored as symbolic links
// or devices are skipped. Folders are created as needed and files of the
// same path replaced; the folder itself is only created once something is
// written into it. Modification times and the executable bit are restored
// where the archive has them. `progress` is told (0, total) first and after
// every entry, in uncompressed bytes (total at least 1). Everything written
// is flushed to disk before returning. Throws std::runtime_error naming the
// entry that failed (ZipCorrupt for damaged data); what was written before
// stays.
ExtractResult extract_zip(const std::string& zip, const std::string& parent, const std::string& name,
                          const ByteProgress& progress = {});

}  // namespace vyr
