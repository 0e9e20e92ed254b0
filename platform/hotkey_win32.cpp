// The global hotkey: RegisterHotKey on the listening thread, whose message
// queue then receives WM_HOTKEY wherever the keyboard is.
#include "platform/hotkey.h"

#include "platform/util_win32.h"

#include <mutex>

namespace platform {

namespace {

constexpr int kHotkeyId = 1;
constexpr UINT kRearm = WM_APP + 1;

std::mutex LISTENER_LOCK;
DWORD LISTENER = 0;  // thread id of the running listener

}  // namespace

bool hotkey_listen(const HotkeyHandlers& handlers) {
  // The thread's message queue exists before anyone may post to it.
  MSG msg;
  ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  {
    std::lock_guard lk(LISTENER_LOCK);
    if (LISTENER) return false;  // one listener per process
    LISTENER = ::GetCurrentThreadId();
  }
  HotkeyCombo held{};
  auto arm = [&] {
    if (held.vk) ::UnregisterHotKey(nullptr, kHotkeyId);
    held = {};
    HotkeyCombo want = handlers.wanted ? handlers.wanted() : HotkeyCombo{};
    if (!want.vk) return;
    // The flag values are the system's own; key repeats are not reported.
    if (::RegisterHotKey(nullptr, kHotkeyId, (want.mods & 0xF) | MOD_NOREPEAT, want.vk))
      held = want;
    else if (handlers.refused)
      handlers.refused(want);
  };
  arm();
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd) {
      ::DispatchMessageW(&msg);
      continue;
    }
    if (msg.message == WM_HOTKEY && static_cast<int>(msg.wParam) == kHotkeyId) {
      if (handlers.pressed) handlers.pressed();
    } else if (msg.message == kRearm) {
      arm();
    }
  }
  if (held.vk) ::UnregisterHotKey(nullptr, kHotkeyId);
  std::lock_guard lk(LISTENER_LOCK);
  LISTENER = 0;
  return true;
}

void hotkey_rearm() {
  std::lock_guard lk(LISTENER_LOCK);
  if (LISTENER) ::PostThreadMessageW(LISTENER, kRearm, 0, 0);
}

}  // namespace platform
