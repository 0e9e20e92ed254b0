#include "platform/platform.h"
#include "platform/desktop_override.h"

#include "platform/util_win32.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <ctime>
#include <malloc.h>

namespace platform {

using win::narrow;
using win::widen;

fs::path executable_path() {
  std::wstring buf(MAX_PATH, L'\0');
  while (true) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return fs::path(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

fs::path executable_dir() {
  fs::path exe = executable_path();
  if (exe.empty()) return fs::current_path();
  return exe.parent_path();
}

fs::path temp_dir() {
  wchar_t buf[MAX_PATH + 2];
  DWORD n = ::GetTempPathW(MAX_PATH + 2, buf);
  if (n == 0 || n > MAX_PATH + 1) {
    std::error_code ec;
    fs::path t = fs::temp_directory_path(ec);
    return ec ? fs::path("C:\\Windows\\Temp") : t;
  }
  std::wstring s(buf, n);
  while (s.size() > 3 && (s.back() == L'\\' || s.back() == L'/')) s.pop_back();
  return fs::path(s);
}

void set_desktop_dir_override(const fs::path& p) { detail::set_desktop_override(p); }

fs::path desktop_dir() {
  if (auto o = detail::overridden_desktop()) return *o;
  PWSTR path = nullptr;
  fs::path out;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &path)) && path) out = fs::path(path);
  if (path) ::CoTaskMemFree(path);
  std::error_code ec;
  if (!out.empty() && fs::is_directory(out, ec)) return out;
  if (const wchar_t* home = _wgetenv(L"USERPROFILE"); home && *home) {
    fs::path d = fs::path(home) / L"Desktop";
    if (fs::is_directory(d, ec)) return d;
  }
  return {};
}

std::string path_identity(const fs::path& p) {
  std::wstring in = p.wstring();
  for (auto& c : in)
    if (c == L'/') c = L'\\';
  // Absolute, with "." and ".." resolved and separators unified.
  std::wstring full = in;
  if (!in.empty()) {
    DWORD n = ::GetFullPathNameW(in.c_str(), 0, nullptr, nullptr);
    if (n > 0) {
      std::wstring buf(n, L'\0');
      DWORD m = ::GetFullPathNameW(in.c_str(), n, buf.data(), nullptr);
      if (m > 0 && m < n) full.assign(buf.data(), m);
    }
  }
  // No trailing separator, except the one of a drive's root ("c:\").
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  return narrow(win::fold_case(full));
}

void hide_path(const fs::path& p) {
  std::wstring w = p.wstring();
  if (::GetFileAttributesW(w.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  ::SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_HIDDEN);
}

double creation_time(const fs::path& p) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(p.wstring().c_str(), GetFileExInfoStandard, &data)) return 0;
  return win::filetime_seconds(data.ftCreationTime);
}

std::int64_t boot_time() {
  // The current time less the time since start, in whole seconds: the same
  // within a second for the whole uptime.
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  double since_epoch = win::filetime_seconds(now);
  return static_cast<std::int64_t>(since_epoch - static_cast<double>(::GetTickCount64()) / 1000.0);
}

// The Windows heap already returns what threads free; nothing to set up.
void tune_allocator() {}
void release_free_memory() {
  // Gives the C runtime's free heap space back to the system where it can.
  _heapmin();
}
void prefault_memory(void*, std::size_t) {}

double idle_seconds() {
  LASTINPUTINFO info{};
  info.cbSize = sizeof info;
  if (!::GetLastInputInfo(&info)) return 0;
  // A session without any input recorded yet (Wine reports tick 0 until the
  // first key or mouse event) tells nothing about the user: counted as active.
  if (info.dwTime == 0) return 0;
  // Both counters wrap after 49.7 days; the unsigned difference does not care.
  DWORD idle_ms = ::GetTickCount() - info.dwTime;
  return static_cast<double>(idle_ms) / 1000.0;
}

// The full path of a program: a path as it is when it exists, else a name
// looked up on PATH (with the usual program extensions when it has none).
static std::wstring locate_program(const std::string& name) {
  std::wstring w = widen(name);
  if (w.empty()) return {};
  if (w.find_first_of(L"\\/:") != std::wstring::npos) {
    DWORD a = ::GetFileAttributesW(w.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY) ? w : std::wstring();
  }
  return win::search_path(w);
}

bool spawn_detached(const std::vector<std::string>& argv, const std::string& dir) {
  if (argv.empty()) return false;
  std::wstring exe = locate_program(argv[0]);
  if (exe.empty()) return false;
  std::vector<std::string> args = argv;
  args[0] = narrow(exe);
  std::wstring line = win::command_line(args);
  std::wstring wdir = widen(dir);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // No handles are passed on, and the helper gets no console of ours.
  if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS,
                        nullptr, wdir.empty() ? nullptr : wdir.c_str(), &si, &pi))
    return false;
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return true;
}

// The shell's open action on `target`, in `dir` when one is given.
static DWORD shell_execute(const std::wstring& target, const std::wstring& dir) {
  SHELLEXECUTEINFOW sei{};
  sei.cbSize = sizeof sei;
  // No error boxes of the shell: the caller reports failures itself.
  sei.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  sei.lpVerb = L"open";
  sei.lpFile = target.c_str();
  sei.lpDirectory = dir.empty() ? nullptr : dir.c_str();
  sei.nShow = SW_SHOWNORMAL;
  // The shell may need COM on this thread (an apartment of its own is fine).
  HRESULT co = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  BOOL ok = ::ShellExecuteExW(&sei);
  DWORD err = ok ? 0 : ::GetLastError();
  if (SUCCEEDED(co)) ::CoUninitialize();
  if (!ok && err == 0) err = ERROR_NO_ASSOCIATION;
  return err;
}

std::string open_batch_file(const std::string& bat, const std::string& dir) {
  // The shell runs a batch file the way Explorer does: in a console window
  // of its own, through the user's command interpreter.
  DWORD err = shell_execute(widen(bat), widen(dir));
  if (err == 0) return "";
  return "Windows could not run the batch file: " + win::error_text(err) + ".";
}

bool shell_open(const std::string& target) {
  if (target.empty()) return false;
  return shell_execute(widen(target), L"") == 0;
}

static bool is_file(const std::wstring& p) {
  DWORD a = ::GetFileAttributesW(p.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The registered path of msedge.exe (App Paths), per user first.
static std::wstring edge_app_path() {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    wchar_t buf[MAX_PATH * 2];
    DWORD size = sizeof buf;
    if (::RegGetValueW(root, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe", nullptr,
                       RRF_RT_REG_SZ, nullptr, buf, &size) == ERROR_SUCCESS) {
      std::wstring p(buf);
      if (p.size() >= 2 && p.front() == L'"' && p.back() == L'"') p = p.substr(1, p.size() - 2);
      if (is_file(p)) return p;
    }
  }
  return {};
}

std::string find_app_browser() {
  if (std::wstring p = locate_program("msedge.exe"); !p.empty()) return narrow(p);
  std::vector<std::wstring> candidates;
  for (const wchar_t* var : {L"ProgramFiles(x86)", L"ProgramFiles", L"LOCALAPPDATA"})
    if (const wchar_t* base = _wgetenv(var); base && *base)
      candidates.push_back(std::wstring(base) + L"\\Microsoft\\Edge\\Application\\msedge.exe");
  candidates.push_back(L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe");
  candidates.push_back(L"C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe");
  for (const auto& c : candidates)
    if (is_file(c)) return narrow(c);
  return narrow(edge_app_path());
}

std::vector<std::string> app_browser_extra_args() { return {}; }

}  // namespace platform
