/*
 * Walks a game folder and sorts its entries by lower-cased name into junk folders, junk files and
 * folders to enter. One JunkScan is filled through the whole recursion, its total growing with
 * each item's size. clean_junk deletes from a scan of its own, so it takes no list from the
 * caller.
 */
#include "jobs/junk.h"

#include <algorithm>
#include <regex>
#include <system_error>

#include "jobs/file_tree.h"
#include "library/analysis.h"
#include "library/text.h"
#include "platform/files.h"

namespace vyr {

namespace {

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view lower) {
  return std::find(list.begin(), list.end(), lower) != list.end();
}

bool is_installer(const std::string& lower) {
  // Every name the pattern accepts ends in ".exe" or ".msi"; testing that
  // first keeps the pattern off the thousands of other files of a game.
  if (!lower.ends_with(".exe") && !lower.ends_with(".msi")) return false;
  static const std::regex re(_INSTALLER_RE, std::regex::ECMAScript | std::regex::icase | std::regex::optimize);
  return std::regex_match(lower, re);
}

// Trailing slashes go first: "/games/saves/" gives "saves", where a plain cut at the last slash
// would give an empty name and miss the save folder test.
std::string base_name(const std::string& folder) {
  std::string_view f(folder);
  while (f.size() > 1 && f.back() == '/') f.remove_suffix(1);
  auto cut = f.find_last_of('/');
  return std::string(cut == std::string_view::npos ? f : f.substr(cut + 1));
}

void walk(const std::string& dir, JunkScan& out) {
  auto items = platform::list_dir(dir);
  if (!items) return;
  std::vector<std::string> descend;
  // A folder's junk folders come before its junk files.
  for (const auto& it : *items) {
    if (!it.dir) continue;
    std::string path = join_path(dir, it.name);
    // A matching folder is taken whole and not entered, so the junk files inside it are not listed
    // or counted a second time.
    if (listed(JUNK_DIRS, to_lower(it.name))) {
      // A link is removed as a link: its size is not ours to free.
      JunkItem item{path, it.link ? 0 : platform::tree_size(path), !it.link};
      out.total += item.size;
      out.items.push_back(std::move(item));
    } else if (!it.link && !is_save_dir_name(it.name)) {
      descend.push_back(std::move(path));
    }
  }
  for (const auto& it : *items) {
    if (it.dir || !is_junk_file(it.name)) continue;
    std::string path = join_path(dir, it.name);
    std::int64_t size = 0;
    if (!it.link)
      if (auto s = platform::regular_file_size(path)) size = static_cast<std::int64_t>(*s);
    out.total += size;
    out.items.push_back({std::move(path), size, false});
  }
  for (const auto& d : descend) walk(d, out);
}

}  // namespace

bool is_save_dir_name(std::string_view name) { return listed(SAVE_DIRS, to_lower(name)); }

bool is_junk_file(std::string_view name) {
  std::string lower = to_lower(name);
  if (listed(JUNK_NAMES, lower)) return true;
  // Only the last extension counts: "run.log" matches through ".log", while "run.log.1" gives ".1"
  // and stays.
  auto dot = lower.rfind('.');
  if (dot != std::string::npos && listed(JUNK_EXT, std::string_view(lower).substr(dot))) return true;
  return is_installer(lower);
}

json to_json(const JunkItem& item) { return {{"path", item.path}, {"size", item.size}, {"dir", item.dir}}; }

JunkScan folder_junk(const std::string& folder) {
  JunkScan scan;
  // walk tests only the names of entries below its folder, so the starting folder's own name has
  // to be tested here.
  if (folder.empty() || is_save_dir_name(base_name(folder))) return scan;
  walk(folder, scan);
  return scan;
}

std::int64_t clean_junk(const std::string& folder) {
  std::int64_t freed = 0;
  for (const auto& item : folder_junk(folder).items) {
    // A junk folder that is a link was recorded with `dir` false, so it takes the other branch,
    // where remove deletes just the link.
    if (item.dir) {
      remove_tree_quietly(item.path);
      freed += item.size;
    } else {
      std::error_code ec;
      if (std::filesystem::remove(item.path, ec) && !ec) freed += item.size;
    }
  }
  return freed;
}

}  // namespace vyr
