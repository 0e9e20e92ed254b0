// Shared by the fuzz targets: a scratch base folder in memory-backed storage,
// removed when the run ends, and a check that stops the run on a broken rule.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "library/paths.h"

namespace vyr::fuzz {

namespace fs = std::filesystem;

// Makes a fresh base folder (under /dev/shm when there is one, so that the
// saves each input causes cost no disk writes) and points the program at it.
inline const fs::path& scratch_base() {
  static const fs::path base = [] {
    std::error_code ec;
    fs::path root = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path dir = root / ("vyr-fuzz-" + std::to_string(getpid()));
    fs::create_directories(dir);
    init_paths(dir);
    std::atexit([] {
      std::error_code e;
      fs::remove_all(BASE_DIR, e);
    });
    return dir;
  }();
  return base;
}

// A rule the code must keep for every input; a broken one ends the run with
// the input saved as a crash.
inline void require(bool ok, const char* rule) {
  if (ok) return;
  std::fprintf(stderr, "broken rule: %s\n", rule);
  std::abort();
}

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace vyr::fuzz
