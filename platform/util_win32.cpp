/*
 * Bridges the program's UTF-8 text and portable error codes to the Win32 API: it converts strings,
 * translates error codes, builds command lines, finds programs on PATH and converts file times.
 * widen and narrow carry the text for the others: error_text narrows the system's message, and
 * command_line widens each argument before quote_arg quotes it. The functions keep no state
 * between calls.
 */
#include "platform/util_win32.h"

#include <cerrno>

namespace platform::win {

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  // The first call measures and the second fills. With an explicit length the count includes no
  // terminator: the two UTF-8 bytes of "é" give n = 1. With flags 0, malformed bytes become U+FFFD
  // instead of failing the call.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& s) {
  if (s.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string error_text(DWORD code) {
  wchar_t* buf = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `buf`, hence the
  // cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 as they are, since
  // no arguments are passed for them.
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text = n && buf ? std::wstring(buf, n) : std::wstring();
  if (buf) ::LocalFree(buf);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  if (text.empty()) return "error " + std::to_string(code);
  return narrow(text);
}

std::error_code to_error(DWORD code) {
  int e = 0;
  switch (code) {
    case ERROR_SUCCESS: return {};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_MOD_NOT_FOUND: e = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANNOT_MAKE: e = EACCES; break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY: e = EBUSY; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: e = EEXIST; break;
    case ERROR_NOT_SAME_DEVICE: e = EXDEV; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: e = ENOSPC; break;
    case ERROR_DIRECTORY: e = ENOTDIR; break;
    case ERROR_DIR_NOT_EMPTY: e = ENOTEMPTY; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: e = ENOMEM; break;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER: e = EINVAL; break;
    case ERROR_FILENAME_EXCED_RANGE: e = ENAMETOOLONG; break;
    case ERROR_TOO_MANY_OPEN_FILES: e = EMFILE; break;
    case ERROR_CANT_RESOLVE_FILENAME: e = ELOOP; break;
    // A code without a portable counterpart keeps its Windows number under the system category, so
    // the cause is not lost.
    default: return {static_cast<int>(code), std::system_category()};
  }
  return {e, std::generic_category()};
}

bool write_fully(HANDLE h, const void* buf, std::size_t n, std::error_code& ec) {
  const auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    // WriteFile counts in a DWORD, so a longer buffer goes out in pieces of at most 1 GiB: 2.5 GiB
    // takes three full writes. Advancing by `w`, not `want`, also handles a write that took less.
    DWORD want = static_cast<DWORD>(n < (1u << 30) ? n : (1u << 30));
    DWORD w = 0;
    if (!::WriteFile(h, p, want, &w, nullptr)) {
      ec = last_error();
      return false;
    }
    p += w;
    n -= w;
  }
  ec.clear();
  return true;
}

std::wstring quote_arg(const std::wstring& arg) {
  // An empty argument must be quoted too, or it would vanish between the blanks of the command
  // line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes count as escapes only before a quote: there they are
    // doubled, and the quote itself gets one more.
    if (c == L'"') out.append(slashes * 2 + 1, L'\\');
    else out.append(slashes, L'\\');
    slashes = 0;
    out += c;
  }
  // Before the closing quote, trailing backslashes are doubled too.
  out.append(slashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring command_line(const std::vector<std::string>& argv) {
  std::wstring line;
  for (size_t i = 0; i < argv.size(); ++i) {
    std::wstring a = widen(argv[i]);
    if (i == 0) {
      // The program name ends at the next quote and knows no escapes; a path
      // cannot hold a quote, so plain quotes around it are always right.
      line = a.find_first_of(L" \t") == std::wstring::npos && !a.empty() ? a : L"\"" + a + L"\"";
    } else {
      line += L' ';
      line += quote_arg(a);
    }
  }
  return line;
}

std::wstring fold_case(const std::wstring& s) {
  if (s.empty()) return s;
  std::wstring out(s.size(), L'\0');
  int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, s.data(), static_cast<int>(s.size()), out.data(),
                          static_cast<int>(out.size()), nullptr, nullptr, 0);
  // Lower-casing here keeps the length, so a different count means failure. The fallback then
  // lowers A to Z alone, by adding 32 ('A' 65 becomes 'a' 97), and leaves other letters unchanged.
  if (n == static_cast<int>(s.size())) return out;
  std::wstring plain = s;
  for (auto& c : plain)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
  return plain;
}

std::wstring search_path(const std::wstring& name) {
  // A name with a folder or drive part could lead outside PATH, so it is refused.
  if (name.empty() || name.find_first_of(L"\\/:") != std::wstring::npos) return {};
  DWORD n = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (n == 0) return {};
  std::wstring path(n, L'\0');
  n = ::GetEnvironmentVariableW(L"PATH", path.data(), n);
  // The measuring call counts the terminating null and the second does not: a PATH of 10
  // characters gives 11, then 10, and the resize drops the extra null.
  path.resize(n);
  // The null entry tries the name as written before the two extensions.
  for (const wchar_t* ext : {static_cast<const wchar_t*>(nullptr), L".exe", L".com"}) {
    wchar_t buf[MAX_PATH * 2];
    DWORD got = ::SearchPathW(path.c_str(), name.c_str(), ext, MAX_PATH * 2, buf, nullptr);
    // When the buffer is too small, the result is the size needed and not a length, so `buf` must
    // not be used.
    if (got == 0 || got >= MAX_PATH * 2) continue;
    DWORD a = ::GetFileAttributesW(buf);
    if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY)) return std::wstring(buf, got);
  }
  return {};
}

// 100-nanosecond steps between 1601-01-01 and 1970-01-01.
static constexpr std::int64_t kEpochTicks = 116444736000000000LL;

double filetime_seconds(const FILETIME& ft) {
  // The two halves form one 64-bit tick count. 10,000,000 ticks past the 1970 mark give 1.0, and
  // earlier times come out negative.
  std::int64_t t = (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<double>(t - kEpochTicks) / 1e7;
}

FILETIME seconds_filetime(std::int64_t seconds) {
  // The inverse of filetime_seconds for whole seconds: 1 becomes 116444736010000000 ticks, which
  // is then split into two 32-bit halves.
  std::int64_t t = seconds * 10000000LL + kEpochTicks;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(t & 0xFFFFFFFF);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(t) >> 32);
  return ft;
}

}  // namespace platform::win
