/*
 * Tells which process owns the window in front, where a matching process's window is centred, and
 * whether one process descends from another. Nothing is kept between calls: each asks the desktop
 * again or takes a new process snapshot.
 */
#include "platform/focus.h"

#include "platform/util_win32.h"

#include <tlhelp32.h>

#include <map>

namespace platform {

int current_pid() { return static_cast<int>(::GetCurrentProcessId()); }

static int window_pid(HWND w) {
  DWORD pid = 0;
  if (!w || !::GetWindowThreadProcessId(w, &pid)) return 0;
  return static_cast<int>(pid);
}

int foreground_pid() { return window_pid(::GetForegroundWindow()); }

static std::optional<std::pair<int, int>> centre(HWND w) {
  RECT r{};
  if (!::GetWindowRect(w, &r)) return std::nullopt;
  return std::make_pair(static_cast<int>((r.left + r.right) / 2), static_cast<int>((r.top + r.bottom) / 2));
}

// A minimised window still counts as visible to Windows, hence the second test.
static bool shown(HWND w) { return ::IsWindowVisible(w) && !::IsIconic(w); }

std::optional<std::pair<int, int>> window_centre_of(const std::function<bool(int pid)>& owns) {
  HWND fg = ::GetForegroundWindow();
  if (fg && shown(fg) && owns(window_pid(fg))) return centre(fg);
  // Top-level windows come in their stacking order, topmost first.
  struct Search {
    const std::function<bool(int)>* owns;
    HWND found = nullptr;
  } search{&owns};
  ::EnumWindows(
      [](HWND w, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        // Returning TRUE moves on to the next window. Windows with an owner, such as dialogs, are
        // passed over.
        if (!shown(w) || ::GetWindow(w, GW_OWNER) || !(*s->owns)(window_pid(w))) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  // EnumWindows() also returns FALSE when the callback stops it, so `found` is the result to test.
  if (!search.found) return std::nullopt;
  return centre(search.found);
}

// Start time in FILETIME units, or 0 when the process cannot be opened or queried.
static std::uint64_t created_at(DWORD pid) {
  win::Handle h(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  FILETIME c{}, x{}, k{}, u{};
  if (!h || !::GetProcessTimes(h.get(), &c, &x, &k, &u)) return 0;
  return (static_cast<std::uint64_t>(c.dwHighDateTime) << 32) | c.dwLowDateTime;
}

bool process_descends_from(int pid, int ancestor) {
  if (pid <= 0 || ancestor <= 0) return false;
  if (pid == ancestor) return true;
  std::map<DWORD, DWORD> parent;
  {
    win::Handle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return false;
    PROCESSENTRY32W e{};
    // Process32FirstW() fails unless dwSize is set beforehand.
    e.dwSize = sizeof e;
    for (BOOL ok = ::Process32FirstW(snap.get(), &e); ok; ok = ::Process32NextW(snap.get(), &e))
      parent[e.th32ProcessID] = e.th32ParentProcessID;
  }
  // Parent ids outlive their processes and get reused: a link counts only
  // when the parent started before the child.
  DWORD cur = static_cast<DWORD>(pid);
  std::uint64_t born = created_at(cur);
  // Bounding the steps by the number of processes ends the walk even if the parent ids form a
  // loop.
  for (size_t depth = 0; depth < parent.size(); ++depth) {
    auto it = parent.find(cur);
    if (it == parent.end() || it->second == 0 || it->second == cur) return false;
    DWORD up = it->second;
    std::uint64_t up_born = created_at(up);
    // Tested before the ancestor match, so a reused id cannot pass: a child born at 500 rejects a
    // parent born at 900.
    if (!up_born || (born && up_born > born)) return false;
    if (up == static_cast<DWORD>(ancestor)) return true;
    cur = up;
    born = up_born;
  }
  return false;
}

}  // namespace platform
