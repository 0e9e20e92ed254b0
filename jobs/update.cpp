#include "jobs/update.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "jobs/file_tree.h"
#include "jobs/junk.h"
#include "jobs/zip_read.h"
#include "library/analysis.h"
#include "library/game_config.h"
#include "library/names.h"
#include "library/store.h"
#include "library/text.h"
#include "library/walkthroughs.h"
#include "organise/groups.h"
#include "platform/fileio.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace vyr {

namespace fs = std::filesystem;

namespace {

// An absolute path without "." and ".." parts or a trailing separator.
std::string normal(const std::string& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  std::string s = (ec ? fs::path(p) : a).lexically_normal().string();
  while (s.size() > 1 && s.back() == fs::path::preferred_separator) s.pop_back();
  return s;
}

bool same_place(const std::string& a, const std::string& b) {
  return platform::path_identity(a) == platform::path_identity(b);
}

// True when `path` is `folder` or lies below it.
bool within(const std::string& path, const std::string& folder) {
  std::string p = platform::path_identity(path), f = platform::path_identity(folder);
  return p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == fs::path::preferred_separator);
}

bool is_folder(const std::string& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

[[noreturn]] void refuse(const std::string& message) { throw std::runtime_error(message); }

std::string taken(const std::string& name) { return "A folder named '" + name + "' already exists here"; }

// The game key of a folder named like a special section of the config
// ("_prefs") would have the game's data stored over that section.
void check_usable_name(const std::string& folder) {
  if (is_special_key(game_key(folder)))
    refuse("A game folder cannot be named '" + fs::path(folder).filename().string() + "'");
}

// Removes the staging folder when the update ends, however it ends.
struct StagingGuard {
  std::string path;
  ~StagingGuard() {
    if (platform::entry_exists(path)) remove_tree_quietly(path);
  }
};

// Unpacks the zip into the staging folder and moves the new version from
// there into the library folder; returns the new folder.
std::string install_from_zip(const std::string& old_folder, const std::string& lib, const std::string& old_key,
                             const std::string& zip, const ProgressFn& progress) {
  std::error_code ec;
  if (!to_lower(fs::path(zip).filename().string()).ends_with(".zip") || !fs::is_regular_file(zip, ec))
    refuse("That is not a .zip file");
  const std::string staging = join_path(lib, UPDATE_STAGING);
  remove_tree_quietly(staging);
  fs::create_directory(staging, ec);
  try {
    extract_zip(zip, lib, UPDATE_STAGING, progress);
  } catch (const ZipCorrupt&) {
    refuse("The .zip is corrupt");
  }

  // One folder at the top is the game's own folder; anything else is the
  // game's contents, named after the zip.
  std::string name = fs::path(zip).stem().string(), content = staging;
  if (auto items = platform::list_dir(staging); items && items->size() == 1 && (*items)[0].dir && !(*items)[0].link) {
    name = (*items)[0].name;
    content = join_path(staging, name);
  }
  const std::string target = join_path(lib, name);
  // Folder names differing only in case are one game key, one game.
  if (same_place(target, old_folder) || game_key(target) == old_key)
    refuse("The new version has the same folder name as the old one");
  if (platform::entry_exists(target)) refuse(taken(name));
  check_usable_name(target);
  move_tree(content, target);
  return target;
}

// Takes the new version from a folder: where it is when it already lies in
// the library folder, else moved there. Returns the new folder.
std::string install_from_folder(const std::string& old_folder, const std::string& lib, const std::string& source,
                                const ProgressFn& progress) {
  if (!is_folder(source)) refuse("That folder could not be found");
  // Compared and moved as the folders themselves, not links leading to them.
  auto real = [](const std::string& p) {
    std::error_code e;
    fs::path r = fs::canonical(p, e);
    return e ? p : normal(r.string());
  };
  const std::string src = real(source), lib_real = real(lib);
  if (same_place(src, old_folder) || same_place(src, real(old_folder))) refuse("That is the game's current folder");
  // Moving a folder that holds the library would carry the library (and
  // this game) into itself.
  if (within(lib_real, src)) refuse("That folder holds the game's library folder");
  const std::string name = fs::path(src).filename().string();
  const std::string target = join_path(lib, name);
  check_usable_name(target);
  if (same_place(fs::path(src).parent_path().string(), lib_real)) return target;
  if (platform::entry_exists(target)) refuse(taken(name));
  if (progress) progress(0, 1);
  move_tree(src, target);
  if (progress) progress(1, 1);
  return target;
}

// The game's data moves to the new key in one save; on failure nothing has
// changed and the update stops with the old version still installed.
void carry_config(const std::string& old_key, const std::string& new_key) {
  std::lock_guard lk(CONFIG_LOCK);
  if (!CONFIG.is_object()) {
    CONFIG = json::object();
    mark_config_changed();
  }
  auto saved = [](const std::string& k) -> std::optional<json> {
    auto it = CONFIG.find(k);
    return it == CONFIG.end() ? std::nullopt : std::optional<json>(*it);
  };
  const std::optional<json> old_before = saved(old_key), new_before = saved(new_key), series_before = saved("_series");
  const bool moving = old_key != new_key;

  json merged = merged_update_entry(game_config(old_key), moving ? game_config(new_key) : json::object(), old_key);
  mark_config_changed(old_key);
  mark_config_changed(new_key);
  if (merged.empty())
    CONFIG.erase(new_key);
  else
    CONFIG[new_key] = std::move(merged);
  if (moving) {
    CONFIG.erase(old_key);
    _series_rekey(old_key, new_key);
  }
  if (!save_config()) {
    auto restore = [](const std::string& k, const std::optional<json>& v) {
      mark_config_changed(k);
      if (v)
        CONFIG[k] = *v;
      else
        CONFIG.erase(k);
    };
    restore(old_key, old_before);
    restore(new_key, new_before);
    restore("_series", series_before);
    refuse("Cannot save the library file; the old version was kept");
  }
  if (moving) move_walkthrough_locked(old_key, new_key);
}

// Screenshots of the old folder that the new one lacks, with their times.
void copy_screenshots(const std::string& old_folder, const std::string& new_folder) {
  for (const auto& shot : find_screenshots(old_folder)) {
    const std::string to = join_path(new_folder, fs::path(shot).filename().string());
    if (platform::entry_exists(to)) continue;
    std::error_code ec;
    if (!fs::copy_file(shot, to, fs::copy_options::none, ec) || ec) return;
    platform::copy_file_times(shot, to);
  }
}

bool is_save_folder(const platform::DirItem& item) {
  return item.dir && !item.link && is_save_dir_name(item.name);
}

// Copies a save folder into the same place of the new version, leaving out
// every file the new version already has.
void carry_folder(const std::string& from, const std::string& to) {
  if (!platform::entry_exists(to))
    copy_tree(from, to);
  else if (is_folder(to))
    merge_tree(from, to);
}

// Many games keep their saves inside their own folder (Ren'Py's game/saves,
// RPG Maker's save and www/save): every "save" or "saves" folder of the top
// two levels goes into the new version before the old folder is deleted.
void carry_saves(const std::string& old_folder, const std::string& new_folder) {
  auto top = platform::list_dir(old_folder);
  if (!top) throw std::runtime_error("Cannot read the folder \"" + old_folder + "\"");
  for (const auto& item : *top) {
    if (!item.dir || item.link) continue;
    const std::string from = join_path(old_folder, item.name), to = join_path(new_folder, item.name);
    if (is_save_folder(item)) {
      carry_folder(from, to);
      continue;
    }
    auto inner = platform::list_dir(from);
    if (!inner) continue;
    for (const auto& sub : *inner)
      if (is_save_folder(sub)) {
        if (!platform::entry_exists(to)) {
          std::error_code ec;
          fs::create_directory(to, ec);
        }
        carry_folder(join_path(from, sub.name), join_path(to, sub.name));
      }
  }
}

}  // namespace

bool _looks_like_game(const std::string& folder) {
  try {
    if (!detect_engine(folder).empty()) return true;
    auto playable = [](const std::string& name) {
      std::string n = to_lower(name);
      return n.ends_with(".exe") || n.ends_with(".html") || n.ends_with(".swf");
    };
    auto items = platform::list_dir(folder);
    if (!items) return false;
    for (const auto& item : *items)
      if (playable(item.name)) return true;
    for (const auto& item : *items) {
      if (!item.dir) continue;
      auto inner = platform::list_dir(join_path(folder, item.name));
      if (!inner) continue;
      for (const auto& sub : *inner)
        if (playable(sub.name)) return true;
    }
  } catch (...) {
  }
  return false;
}

json merged_update_entry(const json& old_entry, const json& new_entry, const std::string& old_key) {
  json merged = new_entry.is_object() ? new_entry : json::object();
  if (old_entry.is_object())
    for (const auto& [k, v] : old_entry.items()) merged[k] = v;
  for (const char* member : UPDATE_DROPPED) merged.erase(member);
  if (new_entry.is_object())
    for (const char* member : UPDATE_DROPPED)
      if (auto it = new_entry.find(member); it != new_entry.end()) merged[member] = *it;
  std::string seen = str_or(old_entry, "seen_version");
  if (seen.empty()) seen = parse_version(old_key);
  if (!seen.empty()) merged["seen_version"] = seen;
  return merged;
}

std::string perform_update(const GameRecord& g, const std::string& source, bool is_zip, const ProgressFn& progress) {
  const std::string old_folder = normal(g.folder);
  const std::string lib = fs::path(old_folder).parent_path().string();
  if (g.folder.empty() || lib.empty() || !is_folder(lib)) refuse("Could not find the game's library folder");
  StagingGuard staging{join_path(lib, UPDATE_STAGING)};

  const std::string new_folder = is_zip ? install_from_zip(old_folder, lib, g.key, source, progress)
                                        : install_from_folder(old_folder, lib, normal(source), progress);
  if (!_looks_like_game(new_folder)) refuse("The new version does not look like a game");

  const std::string new_key = game_key(new_folder);
  carry_config(g.key, new_key);
  {
    std::lock_guard lk(SIZES_LOCK);
    SIZES.erase(g.key);
    SIZES.erase(new_key);
  }
  if (!same_place(new_folder, old_folder)) {
    copy_screenshots(old_folder, new_folder);
    if (is_folder(old_folder)) {
      try {
        carry_saves(old_folder, new_folder);
      } catch (const std::exception& e) {
        // The player's saves are worth more than the space: the old folder
        // stays, and the user learns why.
        refuse(std::string("The new version is installed, but the saves of the old one could not be copied, so "
                           "its folder was kept: ") +
               e.what());
      }
      remove_tree_quietly(old_folder);
    }
  }
  return new_folder;
}

}  // namespace vyr
