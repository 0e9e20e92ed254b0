// The notification-area icon on a thread of its own: the thread owns the
// icon's hidden window, and every call from elsewhere is posted to it and
// not waited for. Menu entries and balloon clicks run on that thread.
#include "platform/tray.h"

#include "platform/util_win32.h"

#include <objbase.h>
#include <shellapi.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace platform {

namespace {

constexpr UINT kIconId = 1;
constexpr UINT kIconEvent = WM_APP + 1;  // the icon's mouse and balloon events
constexpr UINT kRun = WM_APP + 2;        // lParam: a posted std::function
constexpr UINT kFirstCommand = 100;
constexpr wchar_t kClass[] = L"VYRLibraryTrayWindow";

struct Tray {
  TraySpec spec;
  HWND window = nullptr;
  HICON icon = nullptr;
  UINT taskbar_created = 0;
  bool shown = false;  // the icon is in the notification area
  bool want = false;   // it should be
  std::function<void()> balloon_clicked;
};

std::mutex LOCK;
HWND WINDOW = nullptr;  // the tray thread's window, for posting; under LOCK
Tray* TRAY = nullptr;   // tray thread only

// Runs `fn` on the tray thread; dropped when there is none.
void post(std::function<void()> fn) {
  std::lock_guard lk(LOCK);
  if (!WINDOW) return;
  auto* task = new std::function<void()>(std::move(fn));
  if (!::PostMessageW(WINDOW, kRun, 0, reinterpret_cast<LPARAM>(task))) delete task;
}

HICON icon_from_png(const std::string& png) {
  if (png.empty()) return nullptr;
  // PNG pictures are accepted as icon resources since Windows Vista.
  int size = ::GetSystemMetrics(SM_CXSMICON);
  return ::CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(png.data())),
                                    static_cast<DWORD>(png.size()), TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
}

void copy_text(wchar_t* dst, size_t cap, const std::string& text) {
  std::wstring w = win::widen(text);
  if (w.size() >= cap) w.resize(cap - 1);
  std::copy(w.begin(), w.end(), dst);
  dst[w.size()] = 0;
}

NOTIFYICONDATAW icon_data(Tray& t) {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = t.window;
  d.uID = kIconId;
  return d;
}

void set_shown(Tray& t, bool on) {
  t.want = on;
  if (on == t.shown) return;
  NOTIFYICONDATAW d = icon_data(t);
  if (!on) {
    ::Shell_NotifyIconW(NIM_DELETE, &d);
    t.shown = false;
    return;
  }
  d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  d.uCallbackMessage = kIconEvent;
  d.hIcon = t.icon;
  copy_text(d.szTip, sizeof d.szTip / sizeof d.szTip[0], t.spec.title);
  if (!::Shell_NotifyIconW(NIM_ADD, &d)) return;
  d.uVersion = NOTIFYICON_VERSION_4;
  ::Shell_NotifyIconW(NIM_SETVERSION, &d);
  t.shown = true;
}

void show_menu(Tray& t, int x, int y) {
  HMENU menu = ::CreatePopupMenu();
  if (!menu) return;
  for (size_t i = 0; i < t.spec.menu.size(); ++i)
    ::AppendMenuW(menu, MF_STRING, kFirstCommand + i, win::widen(t.spec.menu[i].label).c_str());
  // The menu closes when the user clicks elsewhere only if its owner is in
  // front.
  ::SetForegroundWindow(t.window);
  UINT cmd = ::TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, x, y, t.window, nullptr);
  ::PostMessageW(t.window, WM_NULL, 0, 0);
  ::DestroyMenu(menu);
  if (cmd >= kFirstCommand && cmd - kFirstCommand < t.spec.menu.size()) {
    auto& item = t.spec.menu[cmd - kFirstCommand];
    if (item.activate) item.activate();
  }
}

bool area_present() { return ::FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr; }

LRESULT CALLBACK window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  Tray* t = TRAY;
  if (msg == kRun) {
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lp));
    (*task)();
    return 0;
  }
  if (t && msg == kIconEvent) {
    switch (LOWORD(lp)) {
      case WM_CONTEXTMENU:
        show_menu(*t, static_cast<short>(LOWORD(wp)), static_cast<short>(HIWORD(wp)));
        break;
      case WM_LBUTTONDBLCLK:
        // A double-click does what the first menu entry does (open).
        if (!t->spec.menu.empty() && t->spec.menu[0].activate) t->spec.menu[0].activate();
        break;
      case NIN_BALLOONUSERCLICK:
        if (auto clicked = t->balloon_clicked) clicked();
        break;
      default:
        break;
    }
    return 0;
  }
  if (t && t->taskbar_created && msg == t->taskbar_created) {
    // Explorer restarted: its notification area starts empty.
    t->shown = false;
    if (t->want) set_shown(*t, true);
    if (t->spec.hosted) t->spec.hosted(true);
    return 0;
  }
  if (msg == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(w, msg, wp, lp);
}

void run_tray(TraySpec spec, std::promise<bool> ready) {
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = kClass;
  ::RegisterClassExW(&wc);
  Tray t;
  t.spec = std::move(spec);
  TRAY = &t;
  // A plain hidden window rather than a message-only one: only top-level
  // windows hear that Explorer has restarted.
  t.window = ::CreateWindowExW(0, kClass, L"VYR Library tray", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                               wc.hInstance, nullptr);
  if (!t.window) {
    TRAY = nullptr;
    ready.set_value(false);
    return;
  }
  t.taskbar_created = ::RegisterWindowMessageW(L"TaskbarCreated");
  // Windows allows that broadcast to reach a program that runs elevated.
  ::ChangeWindowMessageFilterEx(t.window, t.taskbar_created, MSGFLT_ALLOW, nullptr);
  t.icon = icon_from_png(t.spec.icon_png);
  if (!t.icon) t.icon = ::LoadIconW(nullptr, IDI_APPLICATION);
  {
    std::lock_guard lk(LOCK);
    WINDOW = t.window;
  }
  ready.set_value(true);
  set_shown(t, t.spec.visible);
  if (t.spec.hosted) t.spec.hosted(area_present());
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  {
    std::lock_guard lk(LOCK);
    WINDOW = nullptr;
  }
  set_shown(t, false);
  if (t.icon) ::DestroyIcon(t.icon);
  TRAY = nullptr;
  ::CoUninitialize();
}

std::atomic<bool> STARTED{false};

}  // namespace

bool tray_create(const TraySpec& spec) {
  if (STARTED.exchange(true)) return true;
  std::promise<bool> ready;
  auto made = ready.get_future();
  try {
    std::thread(run_tray, spec, std::move(ready)).detach();
  } catch (const std::exception&) {
    STARTED = false;
    return false;
  }
  if (!made.get()) {
    STARTED = false;
    return false;
  }
  return true;
}

void tray_show(bool visible) {
  post([visible] {
    if (TRAY) set_shown(*TRAY, visible);
  });
}

void tray_destroy() {
  post([] {
    if (TRAY) ::DestroyWindow(TRAY->window);
  });
  STARTED = false;
}

void notification_show(const std::string& title, const std::string& body, int timeout_ms,
                       std::function<void()> clicked) {
  post([title, body, timeout_ms, clicked = std::move(clicked)] {
    if (!TRAY) return;
    Tray& t = *TRAY;
    // The icon is the balloon's anchor.
    set_shown(t, true);
    if (!t.shown) return;
    t.balloon_clicked = clicked;
    NOTIFYICONDATAW d = icon_data(t);
    d.uFlags = NIF_INFO;
    d.dwInfoFlags = NIIF_INFO;
    d.uTimeout = static_cast<UINT>(timeout_ms > 0 ? timeout_ms : 0);
    copy_text(d.szInfoTitle, sizeof d.szInfoTitle / sizeof d.szInfoTitle[0], title);
    copy_text(d.szInfo, sizeof d.szInfo / sizeof d.szInfo[0], body);
    ::Shell_NotifyIconW(NIM_MODIFY, &d);
  });
}

}  // namespace platform
