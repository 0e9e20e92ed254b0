#include "platform/fileio.h"

#include "platform/util_win32.h"

#include <algorithm>
#include <cerrno>

namespace platform {

using win::last_error;
using win::widen;

namespace {

bool has_program_extension(const std::wstring& path) {
  auto dot = path.find_last_of(L".\\/");
  if (dot == std::wstring::npos || path[dot] != L'.') return false;
  std::wstring ext = path.substr(dot + 1);
  for (auto& c : ext) c = static_cast<wchar_t>(c >= L'A' && c <= L'Z' ? c + 32 : c);
  return ext == L"exe" || ext == L"bat" || ext == L"cmd" || ext == L"com";
}

std::error_code errno_error(int e) { return {e, std::generic_category()}; }

}  // namespace

std::optional<FileStat> stat_file(const std::string& path, std::error_code& ec) {
  std::wstring w = widen(path);
  // Opened without any access right, which also reads a file that another
  // program holds open, and through a link to the file it points to.
  win::Handle h(::CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!h || !::GetFileInformationByHandle(h.get(), &info)) {
    ec = last_error();
    return std::nullopt;
  }
  ec.clear();
  FileStat out;
  out.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  out.mtime = static_cast<std::int64_t>(win::filetime_seconds(info.ftLastWriteTime));
  // Windows has no execute permission; what it runs is told by the name.
  out.executable = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && has_program_extension(w);
  return out;
}

File::File(File&& o) noexcept : fd_(o.fd_) { o.fd_ = kClosed; }

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    if (fd_ != kClosed) ::CloseHandle(fd_);
    fd_ = o.fd_;
    o.fd_ = kClosed;
  }
  return *this;
}

File::~File() {
  if (fd_ != kClosed) ::CloseHandle(fd_);
}

File File::open_read(const std::string& path, std::error_code& ec) {
  HANDLE h = ::CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ec = last_error();
    return File();
  }
  ec.clear();
  return File(h);
}

File File::create(const std::string& path, std::error_code& ec) {
  std::wstring w = widen(path);
  DWORD attrs = ::GetFileAttributesW(w.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // A link is never written through, as on the other systems.
    ec = errno_error(ELOOP);
    return File();
  }
  // Opened, then emptied: creating it anew would fail on a hidden file.
  HANDLE h = ::CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ec = last_error();
    return File();
  }
  if (!::SetEndOfFile(h)) {
    ec = last_error();
    ::CloseHandle(h);
    return File();
  }
  ec.clear();
  return File(h);
}

std::size_t File::read(void* buf, std::size_t n, std::error_code& ec) {
  ec.clear();
  auto* p = static_cast<char*>(buf);
  std::size_t got = 0;
  while (got < n) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - got, 1u << 30));
    DWORD r = 0;
    if (!::ReadFile(fd_, p + got, want, &r, nullptr)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      ec = last_error();
      return got;
    }
    if (r == 0) break;
    got += r;
  }
  return got;
}

bool File::write_all(const void* buf, std::size_t n, std::error_code& ec) { return win::write_fully(fd_, buf, n, ec); }

bool File::seek(std::uint64_t offset, std::error_code& ec) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(fd_, to, nullptr, FILE_BEGIN)) {
    ec = last_error();
    return false;
  }
  ec.clear();
  return true;
}

bool File::sync(std::error_code& ec) {
  if (!::FlushFileBuffers(fd_)) {
    ec = last_error();
    return false;
  }
  ec.clear();
  return true;
}

// Windows flushes a file's data and metadata in one call.
bool File::sync_data(std::error_code& ec) { return sync(ec); }

// The system writes behind on its own; the final flush waits for the rest.
void File::start_writeback() {}

bool File::close(std::error_code& ec) {
  ec.clear();
  if (fd_ == kClosed) return true;
  BOOL ok = ::CloseHandle(fd_);
  fd_ = kClosed;
  if (!ok) {
    ec = last_error();
    return false;
  }
  return true;
}

bool sync_folder(const std::string& dir, std::error_code& ec) {
  // A folder's entries need no flush of their own here: the file system
  // journals them, and renames are made with write-through.
  std::wstring w = widen(dir.empty() ? "." : dir);
  DWORD a = ::GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    ec = last_error();
    return false;
  }
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
    ec = errno_error(ENOTDIR);
    return false;
  }
  ec.clear();
  return true;
}

bool rename_no_replace(const std::string& from, const std::string& to, std::error_code& ec) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
  if (!::MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    ec = last_error();
    return false;
  }
  ec.clear();
  return true;
}

bool replace_file(const std::string& from, const std::string& to, std::error_code& ec) {
  const std::wstring wfrom = widen(from), wto = widen(to);
  // A file that anyone has open, even a reader that allows deleting, cannot
  // be replaced here: another thread reading it, a virus scanner, a backup
  // or search indexer make the move fail for as long as they hold it,
  // usually a few milliseconds. Try again for a little while, as Windows
  // tools do, before giving up. A folder or read-only file in the way is
  // refused at once.
  DWORD wait_ms = 5;
  for (int attempt = 0;; ++attempt) {
    // Write-through: the call returns once the move is on the disk.
    if (::MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      ec.clear();
      return true;
    }
    DWORD err = ::GetLastError();
    bool held = err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION || err == ERROR_ACCESS_DENIED;
    if (held) {
      DWORD a = ::GetFileAttributesW(wto.c_str());
      if (a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) held = false;
    }
    // About two seconds in all.
    if (!held || attempt >= 15) {
      ::SetLastError(err);
      ec = last_error();
      return false;
    }
    ::Sleep(wait_ms);
    wait_ms = std::min<DWORD>(wait_ms * 2, 200);
  }
}

bool entry_exists(const std::string& path) {
  return ::GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace platform
