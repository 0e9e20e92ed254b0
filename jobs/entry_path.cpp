#include "jobs/entry_path.h"

#include "library/text.h"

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
    if (p.empty() || p == "." || p == "..") continue;
    parts.push_back(std::move(p));
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

bool name_less(std::string_view a, std::string_view b) {
  if (is_ascii(a) && is_ascii(b)) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
      if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
  }
  std::string la = to_lower(a), lb = to_lower(b);
  if (la != lb) return la < lb;
  return a < b;
}

}  // namespace vyr
