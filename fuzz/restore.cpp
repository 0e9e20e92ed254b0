// Any bytes as an archive to restore: unpacking must never crash, write
// nothing outside the game's folder, and leave no link behind in it, whatever
// names, sizes and attributes the archive claims.
#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "jobs/zip_read.h"

using namespace vyr;

namespace {

// Everything below `dir`: whether it holds only `allowed` directly, and no
// link at any depth.
bool only_and_no_links(const fuzz::fs::path& dir, const std::vector<std::string>& allowed) {
  std::error_code ec;
  for (const auto& e : fuzz::fs::directory_iterator(dir, ec))
    if (std::find(allowed.begin(), allowed.end(), e.path().filename().string()) == allowed.end()) return false;
  for (auto it = fuzz::fs::recursive_directory_iterator(dir, ec); !ec && it != fuzz::fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_symlink()) return false;
  return !ec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::fs::path base = fuzz::scratch_base();
  static const fuzz::fs::path zip = base / "Game.vyrzip", parent = base / "restore";
  std::ofstream(zip, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::error_code ec;
  fuzz::fs::create_directories(parent, ec);
  try {
    extract_zip(zip.string(), parent.string(), "Game");
  } catch (const std::runtime_error&) {
    // A damaged archive is an error to report, not a fault.
  }
  fuzz::require(only_and_no_links(base, {"Game.vyrzip", "restore"}) &&
                    only_and_no_links(parent, {"Game"}),
                "nothing is written outside the game's folder and no link is made");
  fuzz::fs::remove_all(parent / "Game", ec);
  return 0;
}
