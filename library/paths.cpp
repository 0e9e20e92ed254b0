/*
 * Derives the file paths from one base folder, except UPDATE_DIR, which lies under the platform's
 * temp folder.
 */
#include "library/paths.h"

#include "platform/platform.h"

namespace vyr {

fs::path BASE_DIR, CONFIG_PATH, CACHE_PATH, PRE_UPDATE_PATH, ICON_PATH, UPDATE_DIR;

void init_paths(const fs::path& base) {
  std::error_code ec;
  fs::path abs = fs::absolute(base, ec);
  if (ec) abs = base;
  abs = abs.lexically_normal();
  // "/games/" has an empty file name and becomes "/games"; a bare "/" has no relative part and
  // stays.
  if (abs.has_relative_path() && abs.filename().empty()) abs = abs.parent_path();
  BASE_DIR = abs;
  CONFIG_PATH = BASE_DIR / ".vyrlibrary.json";
  CACHE_PATH = BASE_DIR / ".vyrcache.json";
  PRE_UPDATE_PATH = BASE_DIR / ".vyrlibrary.pre-update.json";
  ICON_PATH = BASE_DIR / "VYR Library.ico";
  UPDATE_DIR = platform::temp_dir() / "vyrlib_update";
}

}  // namespace vyr
