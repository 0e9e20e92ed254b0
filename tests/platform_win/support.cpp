#include "tests/platform_win/support.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace vyr::test::win {

namespace {

// The returned length leaves out the terminator, so the resize cuts the string to the path itself.
std::wstring self_path() {
  std::wstring buf(32768, L'\0');
  DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  buf.resize(n);
  return buf;
}

void write_text(const fs::path& p, const std::string& text) {
  fs::path tmp = p;
  tmp += L".part";
  {
    // The block closes the stream before the rename; Windows would refuse to rename a file still
    // open here.
    std::ofstream out(tmp, std::ios::binary);
    out << text;
  }
  fs::rename(tmp, p);  // readers never see half a file
}

[[noreturn]] void wait_forever() {
  while (true) ::Sleep(1000);
}

// Starts this program again as a sleeper in "child" below the working folder.
void start_child() {
  fs::path child_dir = fs::current_path() / L"child";
  fs::path child = child_dir / L"sleeper-child.exe";
  std::error_code ec;
  // Copied only when absent, because copy_file() in make_helper() fails on an existing target.
  if (!fs::exists(child, ec)) make_helper(child_dir, "sleeper-child.exe");
  // Quoted because the path may hold blanks, and kept in a writable string because CreateProcessW
  // may change the buffer.
  std::wstring line = L"\"" + child.wstring() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The child gets child_dir as its working folder, so its pid.txt does not collide with the one
  // its parent writes.
  if (!::CreateProcessW(child.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, child_dir.c_str(), &si, &pi))
    ::ExitProcess(3);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  // Running once it has said so.
  fs::path said = child_dir / L"pid.txt";
  // Waits at most 2000 times 10 ms, about 20 s, and then returns either way.
  for (int i = 0; i < 2000 && !fs::exists(said, ec); ++i) ::Sleep(10);
}

// Runs before main() when this program was started as a stand-in game.
struct HelperEntry {
  HelperEntry() {
    std::wstring name = fs::path(self_path()).filename().wstring();
    // "sleeper-child.exe" gives the role "sleeper"; a name without a dash leaves the process to
    // main().
    auto dash = name.find(L'-');
    if (dash == std::wstring::npos) return;
    std::wstring role = name.substr(0, dash);
    if (role == L"cwd") {
      std::ostringstream out;
      out << utf8(fs::current_path()) << "\n";
      int argc = 0;
      LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
      for (int i = 1; argv && i < argc; ++i) out << utf8(fs::path(argv[i])) << "\n";
      write_text(fs::current_path() / L"out.txt", out.str());
      ::ExitProcess(0);
    } else if (role == L"sleeper") {
      write_text(fs::current_path() / L"pid.txt", std::to_string(::GetCurrentProcessId()));
      wait_forever();
    } else if (role == L"parent") {
      start_child();
      // Written after start_child() has waited, so a test that sees this file can normally read
      // child/pid.txt too.
      write_text(fs::current_path() / L"pid.txt", std::to_string(::GetCurrentProcessId()));
      wait_forever();
    } else if (role == L"launcher") {
      start_child();
      ::ExitProcess(0);
    }
  }
} helper_entry;

}  // namespace

std::string utf8(const fs::path& p) {
  std::wstring w = p.wstring();
  if (w.empty()) return {};
  // The first call only measures, the second fills. With an explicit length no terminator is
  // counted, and a length of zero would be an error, hence the early return for empty text.
  int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

fs::path from_utf8(const std::string& s) {
  if (s.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return fs::path(w);
}

fs::path make_helper(const fs::path& folder, const std::string& file_name) {
  fs::create_directories(folder);
  // Widened byte by byte, so file_name must be plain ASCII.
  fs::path target = folder / fs::path(std::wstring(file_name.begin(), file_name.end()));
  // A copy, not a link: no name of a running program's file can be removed,
  // and this program runs until every test is done.
  fs::copy_file(self_path(), target);
  return target;
}

bool pid_running(unsigned long pid) {
  HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!h) return false;
  // A process handle is signalled once the process ends, so a timeout after 0 ms means it still
  // runs.
  bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  ::CloseHandle(h);
  return running;
}

void TempFolder::SetUp() {
  static int serial = 0;
  cwd_ = fs::current_path();
  dir = fs::temp_directory_path() /
        (L"vyr winplat \u00e9t\u00e9 " + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++serial));
  // A process id can come round again, so a folder left by an earlier run may bear this name.
  fs::remove_all(dir);
  fs::create_directories(dir);
}

void TempFolder::TearDown() {
  std::error_code ec;
  // Windows does not remove a folder that is some process's working folder, so a test that moved
  // into dir must leave it first.
  fs::current_path(cwd_, ec);
  // Files of a stand-in that is still ending cannot be removed at once.
  eventually([&] { fs::remove_all(dir, ec); return !ec; }, 10);
}

fs::path TempFolder::write(const fs::path& rel, const std::string& content) {
  fs::path p = dir / rel;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  return p;
}

// A file that cannot be opened reads as empty text.
std::string TempFolder::read(const fs::path& p) const {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace vyr::test::win
