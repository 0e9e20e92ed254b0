#include "platform/browser.h"

#include "platform/util_win32.h"

#include <shellapi.h>
#include <shlwapi.h>

namespace platform {

namespace {

bool web_address(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

// The command the user's default browser registers for web addresses, as a
// list of arguments ("...\browser.exe", "--single-argument", "%1").
std::vector<std::wstring> browser_command() {
  wchar_t buf[2048];
  DWORD size = sizeof buf / sizeof buf[0];
  if (::AssocQueryStringW(ASSOCF_NOTRUNCATE, ASSOCSTR_COMMAND, L"https", L"open", buf, &size) != S_OK) return {};
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(buf, &argc);
  if (!argv) return {};
  std::vector<std::wstring> out(argv, argv + argc);
  ::LocalFree(argv);
  return out;
}

}  // namespace

bool open_in_browser(const std::string& url) {
  if (!web_address(url)) return false;
  std::vector<std::wstring> cmd = browser_command();
  if (cmd.empty()) return false;
  // The address takes the place of the placeholder as one argument of its
  // own: it is never read as part of a command.
  std::vector<std::string> argv;
  bool placed = false;
  for (auto& a : cmd) {
    if (a == L"%1" || a == L"%L" || a == L"%l") {
      argv.push_back(url);
      placed = true;
    } else {
      argv.push_back(win::narrow(a));
    }
  }
  if (!placed) argv.push_back(url);
  std::wstring exe = win::widen(argv[0]);
  std::wstring line = win::command_line(argv);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP, nullptr, nullptr,
                        &si, &pi))
    return false;
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return true;
}

}  // namespace platform
