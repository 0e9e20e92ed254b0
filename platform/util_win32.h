// Shared by the Windows implementation files of platform/ (not part of the
// platform interface): text conversion, error texts, command lines.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace platform::win {

// The program keeps every path and text in UTF-8; Windows wants UTF-16.
std::wstring widen(const std::string& s);
std::string narrow(const std::wstring& s);

// The system's sentence for an error code, without the trailing period and
// line break ("Access is denied"); a code number when it has none.
std::string error_text(DWORD code);

// The portable error for a Windows error code: the common ones become the
// same generic codes the other systems give (so callers compare them with
// std::errc and the messages read the same everywhere).
std::error_code to_error(DWORD code);
inline std::error_code last_error() { return to_error(::GetLastError()); }

// Writes all `n` bytes to a file, in pieces the system takes.
bool write_fully(HANDLE h, const void* buf, std::size_t n, std::error_code& ec);

// One argument quoted so that CommandLineToArgvW and the C runtime read it
// back unchanged.
std::wstring quote_arg(const std::wstring& arg);
// A whole command line: the program's path first (quoted when it holds a
// blank, as the system reads the program name without escapes), then each
// argument quoted as above.
std::wstring command_line(const std::vector<std::string>& argv);

// Lower case as the file system compares names: the system's own case
// table, not the user's language.
std::wstring fold_case(const std::wstring& s);

// The full path of a program named `name` (no folder part) in the folders of
// PATH only, also with ".exe" or ".com" appended; empty when none. Unlike the
// system's default search, the current folder is not searched.
std::wstring search_path(const std::wstring& name);

// Seconds since the Unix epoch of a FILETIME.
double filetime_seconds(const FILETIME& ft);
FILETIME seconds_filetime(std::int64_t seconds);

// Closes a handle when it goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.h_;
      o.h_ = nullptr;
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset() {
    if (h_) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace platform::win
