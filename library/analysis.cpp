#include "library/analysis.h"

#include <algorithm>

#include "library/inline_list.h"
#include "library/name_order.h"
#include "library/text.h"
#include "platform/files.h"

namespace vyr {

const std::vector<std::string> EXE_BLACKLIST = {
    "python.exe",        "dxsetup.exe",          "pythonw.exe",           "unins000.exe",
    "dxwebsetup.exe",    "vc_redist.x64.exe",    "vc_redist.x86.exe",     "crashpad_handler.exe",
    "unitycrashhandler.exe", "notification_helper.exe", "unitycrashhandler32.exe", "unitycrashhandler64.exe"};

const std::vector<std::string> ICON_CANDIDATES = {"game/gui/window_icon.png", "icon.png", "game/gui/icon.png"};

const std::vector<std::string> COVER_CANDIDATES = {"game/gui/main_menu.png", "game/gui/main_menu.jpg",
                                                   "game/gui/game_menu.png", "game/presplash_background.png",
                                                   "game/gui/main menu.png"};

const std::vector<std::string> FINISHED_FOLDERS = {"done", "finished", "completed"};

// Compared from the last byte back, in line: every entry of every game
// folder meets several suffix tests, and a call into memcmp for each cost
// more than the few bytes it compared (most differ at the last byte).
static inline bool ends_with(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  const char* tail = s.data() + (s.size() - suffix.size());
  for (size_t i = suffix.size(); i-- > 0;)
    if (tail[i] != suffix[i]) return false;
  return true;
}

static bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

std::string join_path(const std::string& folder, std::string_view name) {
  constexpr char sep = static_cast<char>(fs::path::preferred_separator);
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  out += folder;
  if (!out.empty() && out.back() != sep && out.back() != '/') out += sep;
  out += name;
  // Relative paths inside a game folder are written with "/".
  if constexpr (sep != '/') std::replace(out.begin() + static_cast<std::ptrdiff_t>(folder.size()), out.end(), '/', sep);
  return out;
}

Listing read_listing(const std::string& folder) {
  Listing l;
  l.folder = folder;
  platform::DirInfo info;
  l.dir = platform::OpenDir(folder);
  auto items = l.dir.list(&info);
  if (!items) {
    l.dir.close();
    return l;
  }
  l.created = info.created;
  // The names are put in order first and the entries then built in that
  // order: sorting the entries themselves moved two strings per swap, which
  // in a library root of thousands of folders cost more than the listing.
  // A game folder's few names sort without an allocation.
  InlineList<platform::DirItem*, 128> order;
  order.reserve(items->size());
  for (auto& it : *items) order.push_back(&it);
  sort_by_name(order, [](const platform::DirItem* it) -> const std::string& { return it->name; });
  l.entries.reserve(items->size());
  for (platform::DirItem* ip : order) {
    platform::DirItem& it = *ip;
    DirEntry e;
    // Most names are lower case already: no second copy for those.
    bool plain = std::all_of(it.name.begin(), it.name.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x80 && !(c >= 'A' && c <= 'Z');
    });
    if (!plain) e.lowered = to_lower(it.name);
    e.name = std::move(it.name);
    e.dir = it.dir;
    e.file = it.file;
    e.link = it.link;
    l.entries.push_back(std::move(e));
  }
  l.ok = true;
  return l;
}

std::optional<std::uintmax_t> Listing::file_size_at(const std::string& rel) const {
  if (dir.ok()) return dir.file_size_at(rel);
  return platform::regular_file_size(join_path(folder, rel));
}

bool is_blacklisted_exe(const std::string& name) {
  std::string low = to_lower(name);
  return std::find(EXE_BLACKLIST.begin(), EXE_BLACKLIST.end(), low) != EXE_BLACKLIST.end();
}

std::vector<std::string> list_exes(const Listing& l) {
  std::vector<std::string> out;
  for (const auto& e : l.entries)
    if (ends_with(e.lower(), ".exe") && e.file) out.push_back(e.name);
  return out;
}

std::vector<std::string> list_exes(const std::string& folder) { return list_exes(read_listing(folder)); }

// The part of a candidate's score that comes from its name: 32-bit builds
// lose, names matching the folder win.
static double name_score(const DirEntry& e, const std::string& folder_key) {
  std::string_view stem = std::string_view(e.lower()).substr(0, e.lower().size() - 4);
  double score = 0;
  if (ends_with(stem, "32")) score -= 5;
  if (ends_with(stem, "64")) score += 1;
  std::string ek = alnum_key(stem);
  if (!ek.empty()) {
    if (starts_with(folder_key, ek)) score += 3;
    else if (folder_key.find(ek) != std::string::npos) score += 2;
  }
  return score;
}

std::optional<std::string> pick_exe(const Listing& l, std::string_view folder_name) {
  // Every folder of a scan comes here, and holds a few executables at most:
  // no allocation for those.
  InlineList<const DirEntry*, 16> cands;
  InlineList<double, 16> scores;
  for (const auto& e : l.entries)
    if (ends_with(e.lower(), ".exe") && e.file &&
        std::find(EXE_BLACKLIST.begin(), EXE_BLACKLIST.end(), e.lower()) == EXE_BLACKLIST.end())
      cands.push_back(&e);
  if (cands.empty()) return std::nullopt;
  if (cands.size() == 1) return cands[0]->name;
  std::string folder_key = alnum_key(folder_name);
  double top = -1e9;
  scores.reserve(cands.size());
  for (const DirEntry* e : cands) {
    scores.push_back(name_score(*e, folder_key));
    top = std::max(top, scores.back());
  }
  // Then the file size adds up to 1: among equal names the bigger file wins.
  // A candidate more than 1 below the best name cannot catch up, so its size
  // is never read; with a single contender no size is read at all.
  size_t contenders = 0;
  for (double sc : scores) contenders += sc + 1 >= top;
  if (contenders == 1)
    for (size_t i = 0; i < cands.size(); ++i)
      if (scores[i] == top) return cands[i]->name;
  const DirEntry* best = nullptr;
  double best_score = 0;
  for (size_t i = 0; i < cands.size(); ++i) {
    double s = scores[i];
    if (s + 1 < top) continue;
    if (auto size = l.file_size_at(cands[i]->name))
      s += static_cast<double>(std::min<std::uintmax_t>(*size, 50'000'000)) / 50'000'000.0;
    if (!best || s > best_score) {
      best = cands[i];
      best_score = s;
    }
  }
  return best->name;
}

std::optional<std::string> pick_exe(const std::string& folder, std::string_view folder_name) {
  return pick_exe(read_listing(folder), folder_name);
}

static bool any_suffix(std::string_view s, std::initializer_list<std::string_view> suffixes) {
  for (auto x : suffixes)
    if (ends_with(s, x)) return true;
  return false;
}

// Ren'Py scripts or archives directly inside a "game" folder.
static bool holds_renpy_files(const std::string& dir) {
  auto items = platform::list_dir(dir);
  if (!items) return false;
  for (const auto& it : *items)
    if (any_suffix(to_lower(it.name), {".rpy", ".rpyc", ".rpa"})) return true;
  return false;
}

std::string detect_engine(const Listing& l) {
  if (!l.ok) return "";
  // One pass collects what every rule needs; the rules then decide in order.
  bool renpy_dir = false, rpa = false, www = false, rgss = false, unity = false, pck = false, html = false,
       index = false, swf = false;
  std::vector<const DirEntry*> game_dirs;
  for (const auto& e : l.entries) {
    const std::string& n = e.lower();
    if (ends_with(n, ".rpa")) rpa = true;
    if (any_suffix(n, {".rgssad", ".rgss2a", ".rgss3a"})) rgss = true;
    if (n == "unityplayer.dll") unity = true;
    if (ends_with(n, ".pck")) pck = true;
    if (n == "nw.exe" || n == "package.json") html = true;
    if (n == "index.html") index = true;
    if (ends_with(n, ".swf")) swf = true;
    // Directory tests only for the few names that matter.
    if (n == "renpy" || n == "game" || n == "www" || ends_with(n, "_data")) {
      if (!e.dir) continue;
      if (n == "renpy") renpy_dir = true;
      if (n == "game") game_dirs.push_back(&e);
      if (n == "www") www = true;
      if (ends_with(n, "_data")) unity = true;
    }
  }
  if (renpy_dir || rpa) return "Ren'Py";
  for (const DirEntry* g : game_dirs)
    if (holds_renpy_files(join_path(l.folder, g->name))) return "Ren'Py";
  if (www) return "RPG Maker";
  if (rgss) return "RPG Maker";
  if (unity) return "Unity";
  if (pck) return "Godot";
  if (html) return "HTML";
  if (index) return "HTML";
  if (swf) return "Flash";
  return "";
}

std::string detect_engine(const std::string& folder) { return detect_engine(read_listing(folder)); }

std::optional<std::string> first_existing(const Listing& l, const std::vector<std::string>& candidates) {
  // The first component must appear in the listing (matched ignoring case,
  // so a case-insensitive file system still decides for itself); only then
  // is the full path asked for. Candidates mostly share their first folder,
  // so the last lookup is remembered.
  std::string_view last_head;
  const DirEntry* last_entry = nullptr;
  for (const auto& rel : candidates) {
    std::string_view head = std::string_view(rel).substr(0, rel.find('/'));
    if (head != last_head) {
      last_head = head;
      last_entry = nullptr;
      for (const auto& e : l.entries) {
        const std::string& low = e.lower();
        if (low.size() == head.size() &&
            std::equal(low.begin(), low.end(), head.begin(), [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b + 32 : b); })) {
          last_entry = &e;
          break;
        }
      }
    }
    const DirEntry* it = last_entry;
    if (!it) continue;
    bool exact = it->name == head;
    if (head.size() == rel.size()) {
      if (exact && it->file) return join_path(l.folder, rel);
      if (exact) continue;
    } else if (exact && !it->dir) {
      continue;
    }
    if (!l.file_size_at(rel)) continue;
    return join_path(l.folder, rel);
  }
  return std::nullopt;
}

std::optional<std::string> first_existing(const std::string& folder, const std::vector<std::string>& candidates) {
  for (const auto& rel : candidates) {
    fs::path p = fs::path(folder) / fs::path(rel).make_preferred();
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  return std::nullopt;
}

std::vector<std::string> find_screenshots(const Listing& l) {
  std::vector<std::string> out;
  for (const auto& e : l.entries) {
    if (!starts_with(e.lower(), "screenshot") || !any_suffix(e.lower(), {".png", ".jpg", ".jpeg"})) continue;
    if (e.file) out.push_back(join_path(l.folder, e.name));
  }
  return out;
}

std::vector<std::string> find_screenshots(const std::string& folder) { return find_screenshots(read_listing(folder)); }

std::string _resolve_override(const std::vector<std::string>& shots, std::string_view file_name) {
  if (file_name.empty()) return "";
  std::string want = to_lower(file_name);
  for (const auto& s : shots)
    if (to_lower(fs::path(s).filename().string()) == want) return s;
  return "";
}

}  // namespace vyr
