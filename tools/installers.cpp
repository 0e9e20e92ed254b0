/*
 * Finds the two tool files below the base folder and copies a file into a game. The finders return
 * an empty path when nothing fits, while a failed copy throws. Callers therefore check the path
 * before handing it to install_tool_file.
 */
#include "tools/installers.h"

#include <stdexcept>
#include <system_error>

#include "library/text.h"
#include "platform/files.h"

namespace vyr {

namespace {

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

fs::path find_unren_bat(const fs::path& base) {
  const fs::path dir = base / UNREN_DIR;
  if (is_file(dir / UNREN_PREFERRED)) return dir / UNREN_PREFERRED;
  std::string best;
  std::error_code ec;
  // A missing or unreadable folder sets ec, so the loop never starts and the result is empty.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string(), low = to_lower(name);
    if (!low.starts_with("unren") || !low.ends_with(".bat")) continue;
    if (!is_file(it->path())) continue;
    // This is character order, not version order: "unren-9.bat" beats "unren-10.bat".
    if (name > best) best = name;
  }
  return best.empty() ? fs::path() : dir / best;
}

fs::path find_urm(const fs::path& base) {
  fs::path p = base / URM_DIR / URM_FILE;
  return is_file(p) ? p : fs::path();
}

fs::path urm_target_dir(const fs::path& game_folder) {
  std::error_code ec;
  fs::path game = game_folder / "game";
  return fs::is_directory(game, ec) ? game : game_folder;
}

fs::path install_tool_file(const fs::path& file, const fs::path& dir) {
  const fs::path to = dir / file.filename();
  std::error_code ec;
  // An earlier copy is replaced by removing it first: writing over it would
  // go through a link (symbolic or hard) into whatever else it names.
  auto st = fs::symlink_status(to, ec);
  // The status is the link's own, so even a dangling link is removed. A directory stays, and the
  // copy then fails and throws.
  if (fs::exists(st) && !fs::is_directory(st)) fs::remove(to, ec);
  if (!fs::copy_file(file, to, fs::copy_options::none, ec) || ec)
    throw std::runtime_error("Cannot copy \"" + file.filename().string() + "\" into \"" + dir.string() +
                             "\": " + ec.message());
  // Times come last, since writing the content would reset them.
  platform::copy_file_times(file, to);
  return to;
}

}  // namespace vyr
