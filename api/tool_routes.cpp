/*
 * Installs two helper tools into a game's folder and records that in the library configuration.
 * Both routes take the same steps: installed_game picks the game or a refusal, the tool is looked
 * up under BASE_DIR and copied, and mark sets the flag. Marking comes last, so a failed copy or
 * start leaves the game unmarked.
 */
#include "api/tool_routes.h"

#include <mutex>
#include <shared_mutex>
#include <variant>

#include "jobs/job.h"
#include "library/game_config.h"
#include "library/paths.h"
#include "library/store.h"
#include "platform/platform.h"
#include "tools/installers.h"

namespace vyr {

namespace {

// Copied out under RECORDS_LOCK, so the install can use the folder after the lock is released.
struct Game {
  std::string key;
  std::string folder;
};

// The game to install into, or the refusal: an archived game has no folder
// of its own, and a running job may be moving or deleting the folder.
std::variant<Game, Reply> installed_game(Handler& h, const Request& r) {
  auto g = h.game_at(_index(r));
  if (!g) return text(400, "bad index");
  Game game;
  bool archived;
  {
    std::shared_lock lk(RECORDS_LOCK);
    game = {g->key, g->folder};
    archived = g->archived;
  }
  if (archived) return text(409, "archived");
  if (_busy()) return text(409, "busy");
  return game;
}

Reply mark(const std::string& key, const char* flag) {
  // Held across both the change and the save, so that other holders of the lock cannot alter the
  // configuration in between.
  std::lock_guard lk(CONFIG_LOCK);
  game_section(key)[flag] = true;
  if (!save_config()) return text(500, "Cannot save the library file");
  return ok();
}

}  // namespace

Reply route_unren(Handler& h, const Request& r) {
  auto game = installed_game(h, r);
  if (auto* refused = std::get_if<Reply>(&game)) return *refused;
  const auto& [key, folder] = std::get<Game>(game);
  fs::path bat = find_unren_bat(BASE_DIR);
  if (bat.empty()) return text(500, UNREN_MISSING);
  try {
    fs::path copy = install_tool_file(bat, folder);
    std::string why = platform::open_batch_file(copy.string(), folder);
    // A non-empty `why` is the reason the start failed; the copied file stays in the game's
    // folder.
    if (!why.empty()) return text(500, "UnRen was copied into the game but could not be started. " + why);
  } catch (const std::exception& e) {
    return text(500, e.what());
  }
  return mark(key, "unren");
}

Reply route_urm(Handler& h, const Request& r) {
  auto game = installed_game(h, r);
  if (auto* refused = std::get_if<Reply>(&game)) return *refused;
  const auto& [key, folder] = std::get<Game>(game);
  fs::path rpa = find_urm(BASE_DIR);
  if (rpa.empty()) return text(500, URM_MISSING);
  try {
    install_tool_file(rpa, urm_target_dir(folder));
  } catch (const std::exception& e) {
    return text(500, e.what());
  }
  return mark(key, "urm");
}

}  // namespace vyr
