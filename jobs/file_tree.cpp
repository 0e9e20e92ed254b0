#include "jobs/file_tree.h"

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/fileio.h"
#include "platform/files.h"

namespace vyr {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& p, const std::error_code& ec) {
  throw std::runtime_error(std::string(what) + " \"" + p.string() + "\": " + ec.message());
}

// One entry, copied as what it is: a folder with its contents, a link as a
// link, a regular file with its times. Anything else (a pipe, a device) is
// left out, as no game needs one.
void copy_entry(const fs::path& from, const fs::path& to, const fs::file_status& st) {
  std::error_code ec;
  if (fs::is_symlink(st)) {
    fs::copy_symlink(from, to, ec);
    if (ec) fail("Cannot copy", from, ec);
  } else if (fs::is_directory(st)) {
    fs::create_directory(to, ec);
    if (ec) fail("Cannot create", to, ec);
    merge_tree(from.string(), to.string());
  } else if (fs::is_regular_file(st)) {
    if (!fs::copy_file(from, to, fs::copy_options::none, ec) || ec) fail("Cannot copy", from, ec);
    platform::copy_file_times(from, to);
  }
}

}  // namespace

bool remove_tree_quietly(const std::string& path) {
  std::error_code ec;
  fs::file_status st = fs::symlink_status(path, ec);
  if (ec || !fs::exists(st)) return !fs::exists(st);
  if (fs::is_directory(st)) {
    std::vector<fs::path> children;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
    for (const auto& c : children) remove_tree_quietly(c.string());
  }
  fs::remove(path, ec);
  return !ec;
}

void merge_tree(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::directory_iterator it(from, ec);
  if (ec) fail("Cannot read the folder", from, ec);
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) fail("Cannot read the folder", from, ec);
    const fs::path target = fs::path(to) / it->path().filename();
    fs::file_status have = fs::symlink_status(target, ec);
    fs::file_status st = it->symlink_status(ec);
    if (ec) fail("Cannot read", it->path(), ec);
    if (fs::exists(have)) {
      // A folder on both sides is merged; anything else already there wins.
      if (fs::is_directory(have) && fs::is_directory(st)) merge_tree(it->path().string(), target.string());
      continue;
    }
    copy_entry(it->path(), target, st);
  }
  if (ec) fail("Cannot read the folder", from, ec);
}

void copy_tree(const std::string& from, const std::string& to) {
  std::error_code ec;
  if (!fs::create_directory(to, ec) || ec)
    fail("Cannot create", to, ec ? ec : std::make_error_code(std::errc::file_exists));
  merge_tree(from, to);
}

void move_tree(const std::string& from, const std::string& to) {
  std::error_code ec;
  if (platform::rename_no_replace(from, to, ec)) return;
  if (ec != std::errc::cross_device_link) fail("Cannot move", from, ec);
  if (!fs::create_directory(to, ec) || ec)
    fail("Cannot create", to, ec ? ec : std::make_error_code(std::errc::file_exists));
  try {
    merge_tree(from, to);
  } catch (...) {
    remove_tree_quietly(to);
    throw;
  }
  platform::sync_folder(to, ec);
  // The copy stands complete; what of the source cannot be removed stays
  // behind as a spare copy.
  remove_tree_quietly(from);
}

}  // namespace vyr
