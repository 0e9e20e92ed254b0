// The order of names in a folder listing. Linux lists a folder in no useful
// order (hash order on most file systems), while Windows lists it by name;
// wherever a listing's order shows (the screenshot strip and its numbers, the
// executables offered) or decides something (ties between executables, which
// archive is found first), the program sorts it with this one comparison, so
// that every system and file system gives the same result.
#pragma once

#include <algorithm>
#include <string_view>

namespace vyr {

// Names compare as Windows' file system orders them: ignoring case (each
// character upper-cased on its own), by UTF-16 code unit, so "_" sorts after
// the letters and "screenshot10" before "screenshot2". Names that differ
// only in case (possible on Linux) then compare by their bytes, so the order
// is total and never depends on the listing.
bool name_less(std::string_view a, std::string_view b);

// Sorts items by the name that `name(item)` gives.
template <typename Items, typename Name>
void sort_by_name(Items& items, Name name) {
  std::sort(items.begin(), items.end(), [&](const auto& a, const auto& b) { return name_less(name(a), name(b)); });
}

}  // namespace vyr
