// The global hotkey on X11: a passive key grab on the root window.
//
// The listener speaks XCB on a connection of its own: a refused grab comes
// back as the answer to that one request, so no process-wide X error handler
// (which the toolkit installs and swaps too) is involved, and a taken
// combination can never end the program.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// After the standard headers.
#include <xcb/xcb.h>

#include "platform/xcb_linux.h"

#include "platform/hotkey.h"

namespace platform {

namespace {

std::mutex WAKE_LOCK;
int WAKE_FD = -1;  // write end of the listener's wake pipe while it runs

constexpr xcb_keysym_t XK_NUM_LOCK = 0xff7f, XK_META_L = 0xffe7, XK_ALT_L = 0xffe9, XK_ALT_R = 0xffea,
                       XK_SUPER_L = 0xffeb, XK_SUPER_R = 0xffec;

// The X key symbol of a virtual-key code; 0 for codes without one.
xcb_keysym_t keysym_of(unsigned vk) {
  if (vk >= 'A' && vk <= 'Z') return vk - 'A' + 'a';
  if (vk >= '0' && vk <= '9') return vk;
  if (vk >= 0x70 && vk <= 0x7B) return 0xffbe + (vk - 0x70);  // F1..F12
  if (vk == 32) return 0x20;
  if (vk == 9) return 0xff09;
  return 0;
}

using xcb::Owned;

class Listener {
 public:
  Listener(xcb_connection_t* c, const HotkeyHandlers& h, int wake)
      : c_(c), h_(h), wake_(wake), root_(xcb_setup_roots_iterator(xcb_get_setup(c)).data->root) {}

  void run() {
    read_keyboard();
    regrab();
    const int xfd = xcb_get_file_descriptor(c_);
    while (true) {
      while (Owned<xcb_generic_event_t> ev{xcb_poll_for_event(c_)}) handle(*ev);
      if (xcb_connection_has_error(c_)) return;
      pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents & POLLIN) {
        char buf[64];
        while (::read(wake_, buf, sizeof buf) > 0) {
        }
        regrab();
      }
    }
  }

 private:
  // The keyboard's layout: the symbols of each key code, and which modifier
  // bits Num Lock, Alt and the Windows key sit on.
  void read_keyboard() {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    min_code_ = setup->min_keycode;
    syms_.clear();
    per_ = 0;
    Owned<xcb_get_keyboard_mapping_reply_t> map{xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1), nullptr)};
    if (map) {
      per_ = map->keysyms_per_keycode;
      const xcb_keysym_t* s = xcb_get_keyboard_mapping_keysyms(map.get());
      syms_.assign(s, s + xcb_get_keyboard_mapping_keysyms_length(map.get()));
    }
    num_ = XCB_MOD_MASK_2;
    alt_ = XCB_MOD_MASK_1;
    win_ = XCB_MOD_MASK_4;
    Owned<xcb_get_modifier_mapping_reply_t> mods{
        xcb_get_modifier_mapping_reply(c_, xcb_get_modifier_mapping(c_), nullptr)};
    if (!mods) return;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods.get());
    const int per_mod = mods->keycodes_per_modifier;
    for (int bit = 3; bit < 8; ++bit) {  // Mod1..Mod5
      for (int k = 0; k < per_mod; ++k) {
        xcb_keycode_t code = codes[bit * per_mod + k];
        if (!code) continue;
        const uint16_t mask = static_cast<uint16_t>(1u << bit);
        if (has_sym(code, XK_NUM_LOCK, per_)) num_ = mask;
        if (has_sym(code, XK_ALT_L, per_) || has_sym(code, XK_ALT_R, per_) || has_sym(code, XK_META_L, per_))
          alt_ = mask;
        if (has_sym(code, XK_SUPER_L, per_) || has_sym(code, XK_SUPER_R, per_)) win_ = mask;
      }
    }
  }

  bool has_sym(xcb_keycode_t code, xcb_keysym_t sym, int columns) const {
    if (code < min_code_ || per_ == 0) return false;
    size_t at = static_cast<size_t>(code - min_code_) * per_;
    for (int j = 0; j < columns && at + j < syms_.size(); ++j)
      if (syms_[at + j] == sym) return true;
    return false;
  }

  // Key codes that give `sym` unshifted or shifted.
  std::vector<xcb_keycode_t> codes_of(xcb_keysym_t sym) const {
    std::vector<xcb_keycode_t> out;
    if (per_ == 0) return out;
    size_t n = syms_.size() / per_;
    for (size_t i = 0; i < n; ++i) {
      auto code = static_cast<xcb_keycode_t>(min_code_ + i);
      if (has_sym(code, sym, std::min(per_, 2))) out.push_back(code);
    }
    return out;
  }

  uint16_t x_mods(unsigned mods) const {
    uint16_t m = 0;
    if (mods & HOTKEY_ALT) m |= alt_;
    if (mods & HOTKEY_CONTROL) m |= XCB_MOD_MASK_CONTROL;
    if (mods & HOTKEY_SHIFT) m |= XCB_MOD_MASK_SHIFT;
    if (mods & HOTKEY_WIN) m |= win_;
    return m;
  }

  void ungrab_all() {
    for (auto [code, mods] : held_) xcb_ungrab_key(c_, code, root_, mods);
    held_.clear();
    codes_.clear();
    xcb_flush(c_);
  }

  // Drops the held combination and grabs the wanted one, with every state of
  // Num Lock and Caps Lock (a grab matches the modifier state exactly).
  void regrab() {
    ungrab_all();
    HotkeyCombo combo = h_.wanted ? h_.wanted() : HotkeyCombo{};
    if (combo.vk == 0) return;
    std::vector<xcb_keycode_t> codes = codes_of(keysym_of(combo.vk));
    if (codes.empty()) {
      if (h_.refused) h_.refused(combo);
      return;
    }
    mods_ = x_mods(combo.mods);
    std::vector<uint16_t> variants = {0, XCB_MOD_MASK_LOCK};
    if (num_ != XCB_MOD_MASK_LOCK) variants.insert(variants.end(), {num_, static_cast<uint16_t>(num_ | XCB_MOD_MASK_LOCK)});
    std::vector<std::pair<std::pair<xcb_keycode_t, uint16_t>, xcb_void_cookie_t>> asked;
    for (auto code : codes)
      for (auto v : variants) {
        uint16_t m = static_cast<uint16_t>(mods_ | v);
        asked.push_back({{code, m}, xcb_grab_key_checked(c_, 1, root_, m, code, XCB_GRAB_MODE_ASYNC,
                                                          XCB_GRAB_MODE_ASYNC)});
      }
    bool refused = false;
    for (auto& [grab, cookie] : asked) {
      if (Owned<xcb_generic_error_t> err{xcb_request_check(c_, cookie)})
        refused = true;
      else
        held_.push_back(grab);
    }
    if (refused) {
      // All or nothing, as a hotkey registration is elsewhere.
      ungrab_all();
      if (h_.refused) h_.refused(combo);
      return;
    }
    codes_ = std::move(codes);
  }

  void handle(const xcb_generic_event_t& ev) {
    switch (ev.response_type & 0x7f) {
      case XCB_KEY_PRESS: {
        const auto& k = reinterpret_cast<const xcb_key_press_event_t&>(ev);
        // A held key repeats as a release and a press with the same time.
        bool repeat = k.detail == released_code_ && k.time == released_at_;
        bool ours = std::find(codes_.begin(), codes_.end(), k.detail) != codes_.end() &&
                    (k.state & ~(num_ | XCB_MOD_MASK_LOCK) & 0xff) == mods_;
        if (ours && !repeat && h_.pressed) h_.pressed();
        break;
      }
      case XCB_KEY_RELEASE: {
        const auto& k = reinterpret_cast<const xcb_key_release_event_t&>(ev);
        released_code_ = k.detail;
        released_at_ = k.time;
        break;
      }
      case XCB_MAPPING_NOTIFY:
        // Another keyboard layout: the key codes and modifier bits may differ.
        read_keyboard();
        regrab();
        break;
      default:
        break;  // errors of requests nobody checks, other events
    }
  }

  xcb_connection_t* c_;
  const HotkeyHandlers& h_;
  int wake_;
  xcb_window_t root_;
  xcb_keycode_t min_code_ = 0;
  int per_ = 0;
  std::vector<xcb_keysym_t> syms_;
  uint16_t num_ = XCB_MOD_MASK_2, alt_ = XCB_MOD_MASK_1, win_ = XCB_MOD_MASK_4;
  std::vector<std::pair<xcb_keycode_t, uint16_t>> held_;
  std::vector<xcb_keycode_t> codes_;
  uint16_t mods_ = 0;
  xcb_keycode_t released_code_ = 0;
  xcb_timestamp_t released_at_ = 0;
};

}  // namespace

bool hotkey_listen(const HotkeyHandlers& handlers) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    xcb_disconnect(c);
    return false;
  }
  {
    std::lock_guard lk(WAKE_LOCK);
    WAKE_FD = fds[1];
  }
  // The pipe exists before the first look at `wanted`, so a rearm asked
  // for while the listener starts is not lost.
  Listener(c, handlers, fds[0]).run();
  {
    std::lock_guard lk(WAKE_LOCK);
    WAKE_FD = -1;
  }
  ::close(fds[0]);
  ::close(fds[1]);
  xcb_disconnect(c);  // releases every grab
  return true;
}

void hotkey_rearm() {
  std::lock_guard lk(WAKE_LOCK);
  if (WAKE_FD < 0) return;
  char c = 1;
  (void)!::write(WAKE_FD, &c, 1);
}

}  // namespace platform
