#include "platform/safe_tree.h"

#include "platform/util_win32.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace platform {

using win::last_error;
using win::widen;

namespace {

std::error_code errno_error(int e) { return {e, std::generic_category()}; }

std::wstring join(const std::wstring& dir, const std::wstring& name) {
  if (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/')) return dir + name;
  return dir + L"\\" + name;
}

// One plain name: nothing that could reach another folder, a drive or a
// file's alternate data stream.
bool plain_name(const std::wstring& n) {
  return !n.empty() && n != L"." && n != L".." && n.find_first_of(L"\\/:") == std::wstring::npos;
}

// The folder `name` inside `dir`, never through a link: a missing folder is
// made, a link (symbolic or junction) in its place is removed (its target is
// left alone) and replaced by a real folder.
std::wstring open_or_make_dir(const std::wstring& dir, const std::wstring& name, std::error_code& ec) {
  if (!plain_name(name)) {
    ec = errno_error(EINVAL);
    return {};
  }
  std::wstring path = join(dir, name);
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD a = ::GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
      DWORD err = ::GetLastError();
      if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) {
        ec = win::to_error(err);
        return {};
      }
      if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        ec = last_error();
        return {};
      }
      continue;
    }
    if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
      // A link to a folder is removed as a folder, a link to a file as a
      // file; neither touches what it points to.
      BOOL gone = (a & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str());
      if (!gone && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
        ec = last_error();
        return {};
      }
      continue;
    }
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
      // A file where a folder belongs: not ours to remove.
      ec = errno_error(ENOTDIR);
      return {};
    }
    return path;
  }
  ec = errno_error(ELOOP);
  return {};
}

}  // namespace

SafeTree::SafeTree(std::string parent, std::string name) : parent_(std::move(parent)), name_(std::move(name)) {}

SafeTree::~SafeTree() = default;

bool SafeTree::opened() const { return !root_.empty(); }

std::wstring SafeTree::open_dirs(const std::vector<std::string>& dirs, std::size_t count, std::error_code& ec) {
  if (root_.empty()) {
    std::error_code mk;
    std::filesystem::create_directories(std::filesystem::path(widen(parent_)), mk);  // the parent is trusted
    root_ = open_or_make_dir(widen(parent_), widen(name_), ec);
    if (root_.empty()) return {};
  }
  if (!cached_dir_.empty() && cached_path_.size() == count &&
      std::equal(cached_path_.begin(), cached_path_.end(), dirs.begin()))
    return cached_dir_;
  std::wstring cur = root_;
  for (std::size_t i = 0; i < count && !cur.empty(); ++i) cur = open_or_make_dir(cur, widen(dirs[i]), ec);
  if (cur.empty()) return {};
  cached_dir_ = cur;
  cached_path_.assign(dirs.begin(), dirs.begin() + static_cast<std::ptrdiff_t>(count));
  return cur;
}

bool SafeTree::make_dirs(const std::vector<std::string>& dirs, std::error_code& ec) {
  if (open_dirs(dirs, dirs.size(), ec).empty()) return false;
  ec.clear();
  return true;
}

std::unique_ptr<SafeTree::Pending> SafeTree::create(const std::vector<std::string>& path, bool,
                                                    std::error_code& ec) {
  if (path.empty() || !plain_name(widen(path.back()))) {
    ec = errno_error(EINVAL);
    return nullptr;
  }
  std::wstring dir = open_dirs(path, path.size() - 1, ec);
  if (dir.empty()) return nullptr;
  // A hidden name of our own, made exclusively: an existing file or link of
  // that name is never opened.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring temp =
        L".vyr-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++serial_) + L".tmp";
    HANDLE h = ::CreateFileW(join(dir, temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      ec.clear();
      return std::unique_ptr<Pending>(new Pending(h, dir, std::move(temp), widen(path.back())));
    }
    DWORD err = ::GetLastError();
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) {
      ec = win::to_error(err);
      return nullptr;
    }
  }
  ec = errno_error(EEXIST);
  return nullptr;
}

// Every file is flushed as it is committed.
bool SafeTree::sync(std::error_code& ec) {
  ec.clear();
  return true;
}

SafeTree::Pending::Pending(void* file, std::wstring dir, std::wstring temp, std::wstring name)
    : file_(file), dir_(std::move(dir)), temp_(std::move(temp)), name_(std::move(name)) {}

SafeTree::Pending::~Pending() {
  if (file_) ::CloseHandle(file_);
  if (!temp_.empty()) ::DeleteFileW(join(dir_, temp_).c_str());
}

bool SafeTree::Pending::write_all(const void* buf, std::size_t n, std::error_code& ec) {
  if (!win::write_fully(file_, buf, n, ec)) return false;
  size_ += n;
  return true;
}

bool SafeTree::Pending::commit(std::int64_t mtime, std::error_code& ec) {
  FILETIME t = win::seconds_filetime(mtime);
  ::SetFileTime(file_, nullptr, &t, &t);  // a time that cannot be set is not worth failing for
  if (!::FlushFileBuffers(file_)) {
    ec = last_error();
    return false;
  }
  BOOL closed = ::CloseHandle(file_);
  file_ = nullptr;
  if (!closed) {
    ec = last_error();
    return false;
  }
  // The move replaces the directory entry itself: whatever it pointed to (a
  // link's target, a hard-linked file elsewhere) is never written to.
  const std::wstring from = join(dir_, temp_), to = join(dir_, name_);
  DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (!::MoveFileExW(from.c_str(), to.c_str(), flags)) {
    DWORD err = ::GetLastError();
    // A read-only file is replaced as on the other systems.
    DWORD a = ::GetFileAttributesW(to.c_str());
    if (err != ERROR_ACCESS_DENIED || a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_READONLY) ||
        (a & FILE_ATTRIBUTE_DIRECTORY) || !::SetFileAttributesW(to.c_str(), a & ~FILE_ATTRIBUTE_READONLY) ||
        !::MoveFileExW(from.c_str(), to.c_str(), flags)) {
      ec = win::to_error(err);
      return false;
    }
  }
  temp_.clear();
  ec.clear();
  return true;
}

}  // namespace platform
