/*
 * Splits an entry name at either separator in one pass and cleans each part before testing it, so
 * a part that cleaning empties, such as "..." with `windows` set, is dropped as well.
 */
#include "jobs/entry_path.h"

namespace vyr {

static bool is_drive(std::string_view part) {
  return part.size() >= 2 && part[1] == ':' &&
         ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

static std::string windows_clean(std::string part) {
  for (char& c : part)
    if (c == ':' || c == '<' || c == '>' || c == '|' || c == '"' || c == '?' || c == '*' ||
        (static_cast<unsigned char>(c) < 0x20))
      c = '_';
  while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
  return part;
}

std::optional<std::vector<std::string>> safe_entry_path(std::string_view name, bool windows) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> parts;
  bool first = true;
  size_t start = 0;
  // The bound is inclusive, so a name ending in a separator gives one last empty part, which is
  // skipped below.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    // "C:" or "C:name" at the very start names a drive, never a folder here.
    if (first && is_drive(part)) part.remove_prefix(2);
    first = false;
    start = end + 1;
    std::string p(part);
    if (windows) p = windows_clean(std::move(p));
    // Dropped, not resolved: "C:\games\..\a.txt" yields "games" and "a.txt", as ".." does not take
    // "games" away.
    if (p.empty() || p == "." || p == "..") continue;
    parts.push_back(std::move(p));
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

}  // namespace vyr
