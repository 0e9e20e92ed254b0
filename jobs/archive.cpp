/*
 * Moves a game between a folder and a single archive file, ordering the steps so that the old form
 * is deleted only after the new one is complete. Archiving lists the files, writes and checks a
 * ".part" file, renames it, copies the pictures, saves the config record and then deletes the
 * folder. Restoring unpacks first and removes the archive, pictures and record afterwards.
 * CONFIG_LOCK is held only while the config is read or changed, never during the packing or
 * unpacking, so anything learned under it may be outdated by the next time it is taken.
 */
#include "jobs/archive.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include "jobs/zip_read.h"
#include "jobs/zip_write.h"
#include "library/analysis.h"
#include "library/discovery.h"
#include "library/game_config.h"
#include "library/name_order.h"
#include "library/store.h"
#include "platform/fileio.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace vyr {

namespace fs = std::filesystem;

namespace {

// `rel` is empty at the top and otherwise ends in "/", so names can be appended directly: "data/"
// and "a.png" give "data/a.png".
void walk(const std::string& dir, const std::string& rel, std::vector<GameFile>& out) {
  auto items = platform::list_dir(dir);
  if (!items) throw std::runtime_error("Cannot read the folder \"" + (rel.empty() ? dir : rel) + "\"");
  // These point into `items`, which must stay alive and unchanged until the loops below are done.
  std::vector<const platform::DirItem*> files, dirs;
  for (const auto& item : *items) {
    if (item.file)
      files.push_back(&item);
    else if (item.dir && !item.link)
      dirs.push_back(&item);
  }
  auto name = [](const platform::DirItem* item) -> const std::string& { return item->name; };
  sort_by_name(files, name);
  sort_by_name(dirs, name);
  for (const auto* f : files) {
    GameFile gf;
    gf.path = join_path(dir, f->name);
    gf.rel = rel + f->name;
    std::error_code ec;
    // A file that cannot be examined stays in the list with size 0, rather than being dropped
    // without notice.
    if (auto st = platform::stat_file(gf.path, ec)) {
      gf.size = st->size;
      gf.mtime = st->mtime;
      gf.executable = st->executable;
    }
    out.push_back(std::move(gf));
  }
  for (const auto* d : dirs) walk(join_path(dir, d->name), rel + d->name + "/", out);
}

// With a separator at the end, filename() would be empty: "/games/Foo/" has to become "/games/Foo"
// to give the base name "Foo". A lone "/" is kept.
std::string without_trailing_separators(std::string p) {
  while (p.size() > 1 && (p.back() == '/' || p.back() == fs::path::preferred_separator)) p.pop_back();
  return p;
}

// The first of "Name.vyrzip", "Name (2).vyrzip", ... that nothing exists at
// and no archive record names: an archive file is never replaced.
std::string free_archive_path(const std::string& folder, const std::string& base,
                              const std::unordered_set<std::string>& owned) {
  for (int n = 1; n < 1000; ++n) {
    std::string file = n == 1 ? base + ARCHIVE_EXT : base + " (" + std::to_string(n) + ")" + ARCHIVE_EXT;
    std::string path = join_path(folder, file);
    // Both tests are needed: a record may name an archive that is not there at the moment, and a
    // file may exist that no record names. `owned` holds path identities, so the candidate is
    // converted the same way.
    if (!platform::entry_exists(path) && !owned.count(platform::path_identity(path))) return path;
  }
  throw std::runtime_error("No free archive name for \"" + base + "\" in \"" + folder + "\"");
}

// The candidates are in order of preference; empty paths are skipped, and an empty result means
// that none is a file.
std::string first_existing_file(std::initializer_list<const std::string*> candidates) {
  for (const std::string* c : candidates) {
    std::error_code ec;
    if (!c->empty() && fs::is_regular_file(*c, ec)) return *c;
  }
  return "";
}

// Copies the game's pictures beside the archive, so its card and header
// still show while the folder is gone. Failures just leave a role out.
json copy_art(const GameRecord& g, const std::string& zip) {
  static const std::string none;
  json art = json::object();
  const std::string& first_shot = g.shots.empty() ? none : g.shots.front();
  const std::pair<const char*, std::string> roles[] = {
      {"header", first_existing_file({&g.header, &g.cover, &first_shot})},
      {"logo", first_existing_file({&g.logo, &g.cover, &g.icon})},
  };
  for (const auto& [role, src] : roles) {
    if (src.empty()) continue;
    std::string ext = fs::path(src).extension().string();
    // The role is added to the archive's full name, as in "Foo.vyrzip.header.png", so the pictures
    // of two archives in one folder do not collide.
    std::string dst = zip + "." + role + (ext.empty() ? ".img" : ext);
    std::error_code ec;
    fs::remove(dst, ec);  // a leftover (or a link) is replaced, never written through
    if (!fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec) || ec) continue;
    platform::copy_file_times(src, dst);
    art[role] = dst;
  }
  return art;
}

void remove_quietly(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

void remove_art(const json& art) {
  if (!art.is_object()) return;
  for (const auto& [role, path] : art.items())
    if (path.is_string()) remove_quietly(path.get<std::string>());
}

// Both callers have released CONFIG_LOCK by this point, so the two locks are not nested here.
void forget_size(const std::string& key) {
  std::lock_guard lk(SIZES_LOCK);
  SIZES.erase(key);
}

// True when `path` is `folder` or lies below it.
bool inside(const std::string& path, const std::string& folder) {
  // The character after the prefix must be a separator, or "/games/Foo2" would count as lying
  // inside "/games/Foo".
  std::string p = platform::path_identity(path), f = platform::path_identity(folder);
  return p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 &&
                    (p[f.size()] == '/' || p[f.size()] == fs::path::preferred_separator));
}

// A folder name from a record that may have been edited by hand or made from
// a file name: one plain name, never a path.
bool plain_name(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos && n.find('\\') == std::string::npos &&
         n.find('\0') == std::string::npos;
}

}  // namespace

// The result points into `entry`, so it must be used or copied before the entry changes. A record
// whose archive file is gone counts as no record.
const json* usable_archive(const json& entry) {
  if (!entry.is_object()) return nullptr;
  auto a = entry.find("archived");
  if (a == entry.end() || !a->is_object()) return nullptr;
  std::string zip = str_or(*a, "zip");
  std::error_code ec;
  if (zip.empty() || !fs::is_regular_file(zip, ec)) return nullptr;
  return &*a;
}

std::vector<GameFile> list_game_files(const std::string& folder) {
  std::vector<GameFile> out;
  walk(folder, "", out);
  return out;
}

std::string archive_game_folder(const GameRecord& g, const ProgressFn& progress, const CancelFn& should_cancel,
                                const CommitCheck& before_commit) {
  const std::string folder = without_trailing_separators(g.folder);
  const fs::path fp(folder);
  const std::string parent = fp.parent_path().string(), base = fp.filename().string();
  if (folder.empty() || base.empty() || g.key.empty()) throw std::runtime_error("The game has no folder");
  std::string place = archive_dir();
  // An archive folder inside the game would be deleted with it.
  if (place.empty() || inside(place, folder)) place = parent;

  // Paths that archive records name, and whether this game's own entry
  // already records an archive: the entry is shared by every game of this
  // folder name, and replacing its record would lose the other archive.
  std::unordered_set<std::string> owned;
  {
    std::vector<std::string> zips;
    {
      std::lock_guard lk(CONFIG_LOCK);
      if (const json* own = usable_archive(game_config(g.key)))
        throw std::runtime_error("Another copy of this game is already archived in \"" + str_or(*own, "zip") +
                                 "\"; restore it first");
      if (CONFIG.is_object())
        for (const auto& [k, v] : CONFIG.items()) {
          if (is_special_key(k) || !v.is_object()) continue;
          auto a = v.find("archived");
          if (a != v.end() && a->is_object() && !str_or(*a, "zip").empty()) zips.push_back(str_or(*a, "zip"));
        }
    }
    // Only the strings are gathered under the lock; they are converted after its release, which
    // keeps the locked part short.
    for (const auto& z : zips) owned.insert(platform::path_identity(z));
  }
  const std::string zip = free_archive_path(place, base, owned);
  const std::string part = zip + ".part";

  std::vector<GameFile> files = list_game_files(folder);
  std::int64_t total = 0;
  for (const auto& f : files) total += static_cast<std::int64_t>(f.size);
  std::int64_t done = 0;
  if (progress) progress(0, total);

  std::vector<ZipInput> inputs;
  inputs.reserve(files.size());
  // The inputs keep the order of `files`, so the index that file_done receives fits both lists.
  for (const auto& f : files) inputs.push_back({f.path, f.rel, f.mtime, f.executable, f.size});
  ZipWriteHooks hooks;
  hooks.cancelled = should_cancel;
  // Adds the same listed sizes that made up the total, so the count ends exactly on it: files of
  // 10, 0 and 30 bytes report 10, 10 and 40 of 40.
  hooks.file_done = [&](std::size_t i) {
    done += static_cast<std::int64_t>(files[i].size);
    if (progress) progress(done, total);
  };
  if (!write_zip(part, inputs, hooks)) throw ArchiveCancelled();

  // Checked under its temporary name, so that a file with the final name is
  // always a complete, verified archive.
  std::vector<std::pair<std::string, std::uint64_t>> expected;
  expected.reserve(files.size());
  for (const auto& f : files) expected.emplace_back(f.rel, f.size);
  if (!verify_zip(part, expected)) throw std::runtime_error("archive verification failed");
  std::error_code ec;
  // The name was found free before the long packing step and may have been taken since, so the
  // rename itself has to refuse to replace a file.
  if (!platform::rename_no_replace(part, zip, ec)) {
    remove_quietly(part);
    throw std::runtime_error("Cannot write \"" + zip + "\": " + ec.message());
  }
  platform::sync_folder(fs::path(zip).parent_path().string(), ec);

  json record;
  record["zip"] = zip;
  record["root"] = parent;
  record["folder_name"] = base;
  std::string exe;
  if (!g.exe.empty()) {
    // The path is stored relative to the game folder, so it does not depend on where that folder
    // lies. For "/games/Foo", "/games/Foo/bin/Foo.exe" becomes "bin/Foo.exe", while a program
    // outside the folder starts with ".." and is recorded as empty.
    fs::path rel = fs::path(g.exe).lexically_relative(fp);
    if (!rel.empty() && *rel.begin() != "..") exe = rel.make_preferred().string();
  }
  record["exe"] = exe;
  // Measured now at the latest, since the folder is deleted below.
  record["size"] = g.size != 0 ? g.size : folder_size(folder);
  record["name"] = g.name;
  record["engine"] = g.engine;
  record["version"] = g.version;
  record["hadart"] = !g.icon.empty() || !g.cover.empty() || !g.logo.empty();
  record["art"] = copy_art(g, zip);

  // Valid only while the game folder still exists, because it deletes the archive; it must not be
  // called after remove_all.
  auto undo = [&] {
    remove_art(record["art"]);
    remove_quietly(zip);
  };
  try {
    // Runs without CONFIG_LOCK held by this function, so the check may take that lock itself.
    if (before_commit) before_commit();
  } catch (...) {
    undo();
    throw;
  }
  {
    std::lock_guard lk(CONFIG_LOCK);
    json& entry = game_section(g.key);
    std::optional<json> earlier;
    // A usable record was refused above, but one whose archive file is missing can still be here.
    // It is kept so that a failed save can put it back.
    if (auto a = entry.find("archived"); a != entry.end()) earlier = *a;
    entry["archived"] = record;
    // The saved record is what makes the archive the game's only copy, so
    // the folder goes only once the config file is safely on disk.
    if (!save_config()) {
      if (earlier)
        game_section(g.key)["archived"] = *earlier;
      else
        game_section(g.key).erase("archived");
      drop_if_empty(g.key);
      undo();
      throw std::runtime_error("Cannot save the library file; the game was not archived");
    }
  }

  // The record is saved by now, so a failed deletion is reported but not undone: the archive stays
  // valid. The cached size is dropped before the error is checked, as it is outdated either way.
  fs::remove_all(folder, ec);
  forget_size(g.key);
  if (ec)
    throw std::runtime_error("The game was archived, but its folder could not be deleted completely: " + ec.message());
  return zip;
}

std::optional<std::string> restore_game_folder(const std::string& key, const ProgressFn& progress) {
  json record;
  {
    std::lock_guard lk(CONFIG_LOCK);
    const json* a = usable_archive(game_config(key));
    if (!a) return std::nullopt;
    // A copy is taken because the pointer leads into the config, which others may change once the
    // lock is released.
    record = *a;
  }
  const std::string zip = str_or(record, "zip");
  std::string root = str_or(record, "root");
  if (root.empty()) root = fs::path(zip).parent_path().string();
  std::string name = str_or(record, "folder_name");
  if (name.empty()) name = key;
  // Checked after the fallback, so a key used as the folder name must pass too: "Foo" is accepted,
  // "../Foo" is not.
  if (!plain_name(name)) throw std::runtime_error("The archive record names no usable folder: \"" + name + "\"");

  // An exception here leaves the function before anything is removed, so the restore can be tried
  // again.
  extract_zip(zip, root, name, progress);

  remove_quietly(zip);
  if (auto art = record.find("art"); art != record.end()) remove_art(*art);
  {
    std::lock_guard lk(CONFIG_LOCK);
    if (CONFIG.is_object()) {
      // Looked up again because the entry may have changed or gone while the lock was free during
      // unpacking.
      auto it = CONFIG.find(key);
      if (it != CONFIG.end() && it->is_object()) it->erase("archived");
      mark_config_changed(key);
      drop_if_empty(key);
    }
    save_config();
  }
  forget_size(key);
  return join_path(root, name);
}

}  // namespace vyr
