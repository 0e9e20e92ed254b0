// Any bytes as the config and cache files: loading, migrating old keys and
// merging a cache upload must never crash, and must leave a config without
// path-shaped game keys that a second migration leaves alone.
#include <fstream>

#include "fuzz/fuzz_support.h"
#include "library/store.h"

using namespace vyr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& base = fuzz::scratch_base();
  std::string_view bytes = fuzz::as_text(data, size);
  std::ofstream(CONFIG_PATH, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(size));
  std::ofstream(CACHE_PATH, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(size));

  load_config();
  {
    std::lock_guard lk(CONFIG_LOCK);
    fuzz::require(CONFIG.is_object(), "the config is an object");
    for (const auto& [key, value] : CONFIG.items()) {
      if (is_special_key(key)) continue;
      fuzz::require(key.find('/') == std::string::npos && key.find('\\') == std::string::npos,
                    "game keys are folder names after migration");
    }
    const json before = CONFIG;
    migrate_config();
    fuzz::require(CONFIG == before, "a migrated config migrates to itself");
  }

  load_cache();
  merge_cache(bytes);
  {
    std::lock_guard lk(CACHE_LOCK);
    for (const char* m : {"thumbs", "glow"}) {
      fuzz::require(CACHE[m].is_object(), "the cache maps are objects");
      fuzz::require(CACHE[m].size() <= CACHE_MAX, "the cache maps stay bounded");
    }
  }

  // Copies of unreadable configs are kept aside; one run makes thousands.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(base, ec))
    if (e.path().filename().string().rfind(".vyrlibrary.unreadable", 0) == 0) fs::remove(e.path(), ec);
  return 0;
}
