// The window in front and the windows of a process, from the window
// manager's properties on X11 (_NET_ACTIVE_WINDOW, _NET_CLIENT_LIST_STACKING,
// _NET_WM_PID); process parents from /proc.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// After the standard headers.
#include <xcb/xcb.h>

#include "platform/xcb_linux.h"

#include "platform/focus.h"

namespace platform {

namespace {

using xcb::Owned;

// One connection for these questions, opened on first use and again after it
// was lost (not more often than every few seconds).
class Desk {
 public:
  std::mutex lock;

  // The connection, or null; the caller holds `lock`.
  xcb_connection_t* conn() {
    if (c_ && !xcb_connection_has_error(c_)) return c_;
    if (c_) {
      xcb_disconnect(c_);
      c_ = nullptr;
    }
    auto now = std::chrono::steady_clock::now();
    if (now < next_try_) return nullptr;
    next_try_ = now + std::chrono::seconds(5);
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return nullptr;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      return nullptr;
    }
    c_ = c;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    active_ = atom("_NET_ACTIVE_WINDOW");
    stacking_ = atom("_NET_CLIENT_LIST_STACKING");
    pid_ = atom("_NET_WM_PID");
    return c_;
  }

  xcb_window_t root() const { return root_; }

  xcb_window_t active_window() {
    auto v = cardinals(root_, active_, XCB_ATOM_WINDOW, 1);
    if (!v.empty() && v[0]) return v[0];
    // Without a window manager that names it: the keyboard focus.
    Owned<xcb_get_input_focus_reply_t> f{xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)};
    return f && f->focus > XCB_INPUT_FOCUS_POINTER_ROOT ? f->focus : 0;
  }

  // Managed windows, bottom to top.
  std::vector<uint32_t> stacking() { return cardinals(root_, stacking_, XCB_ATOM_WINDOW, 4096); }

  // The process of a window: its own _NET_WM_PID, else that of the nearest
  // ancestor window that carries one (a focused child of a top-level).
  int pid_of(xcb_window_t w) {
    for (int depth = 0; w && w != root_ && depth < 8; ++depth) {
      auto v = cardinals(w, pid_, XCB_ATOM_CARDINAL, 1);
      if (!v.empty()) return static_cast<int>(v[0]);
      Owned<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr)};
      if (!tree) return 0;
      w = tree->parent;
    }
    return 0;
  }

  std::optional<std::pair<int, int>> centre(xcb_window_t w) {
    Owned<xcb_get_geometry_reply_t> g{xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr)};
    if (!g) return std::nullopt;
    Owned<xcb_translate_coordinates_reply_t> at{
        xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr)};
    if (!at) return std::nullopt;
    return std::pair<int, int>{at->dst_x + g->width / 2, at->dst_y + g->height / 2};
  }

 private:
  xcb_atom_t atom(const char* name) {
    Owned<xcb_intern_atom_reply_t> r{
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr)};
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }

  std::vector<uint32_t> cardinals(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type, uint32_t most) {
    std::vector<uint32_t> out;
    if (prop == XCB_ATOM_NONE) return out;
    Owned<xcb_get_property_reply_t> r{
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, prop, type, 0, most), nullptr)};
    if (!r || r->format != 32) return out;
    auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
    out.assign(v, v + xcb_get_property_value_length(r.get()) / 4);
    return out;
  }

  xcb_connection_t* c_ = nullptr;
  std::chrono::steady_clock::time_point next_try_{};
  xcb_window_t root_ = 0;
  xcb_atom_t active_ = XCB_ATOM_NONE, stacking_ = XCB_ATOM_NONE, pid_ = XCB_ATOM_NONE;
};

Desk DESK;

int parent_pid(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  // "pid (comm) S ppid ..."; the command name may hold spaces and parentheses.
  auto close = line.rfind(')');
  if (close == std::string::npos || close + 4 > line.size()) return 0;
  return std::atoi(line.c_str() + close + 4);
}

}  // namespace

int current_pid() { return static_cast<int>(::getpid()); }

int foreground_pid() {
  std::lock_guard lk(DESK.lock);
  if (!DESK.conn()) return 0;
  xcb_window_t w = DESK.active_window();
  return w ? DESK.pid_of(w) : 0;
}

std::optional<std::pair<int, int>> window_centre_of(const std::function<bool(int)>& owns) {
  std::lock_guard lk(DESK.lock);
  if (!DESK.conn()) return std::nullopt;
  if (xcb_window_t w = DESK.active_window()) {
    int pid = DESK.pid_of(w);
    if (pid && owns(pid))
      if (auto c = DESK.centre(w)) return c;
  }
  auto all = DESK.stacking();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    int pid = DESK.pid_of(*it);
    if (pid && owns(pid))
      if (auto c = DESK.centre(*it)) return c;
  }
  return std::nullopt;
}

bool process_descends_from(int pid, int ancestor) {
  if (pid <= 0 || ancestor <= 0) return false;
  std::set<int> seen;
  for (int cur = pid; cur > 0 && seen.insert(cur).second; cur = parent_pid(cur))
    if (cur == ancestor) return true;
  return false;
}

}  // namespace platform
