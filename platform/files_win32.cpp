/*
 * Answers questions about files and folders through Win32: type, size, creation time, listings and
 * the total size of a tree; it also copies access and write times. The public functions widen
 * their string arguments and pass them to shared helpers that work on wide paths. Type and size
 * queries read the entry's own attributes first and go through follow_info() only for a reparse
 * point, so ordinary entries are never opened for them. OpenDir holds a path, not a handle, and an
 * empty path means closed.
 */
#include "platform/files.h"

#include "platform/util_win32.h"

namespace platform {

using win::narrow;
using win::widen;

namespace {

// Information about the entry a path leads to, links followed.
bool follow_info(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
  // Access 0 is enough to query information, and FILE_FLAG_BACKUP_SEMANTICS is required to open a
  // folder at all. Without FILE_FLAG_OPEN_REPARSE_POINT the open lands on a link's target, so a
  // broken link gives false.
  win::Handle h(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return h && ::GetFileInformationByHandle(h.get(), &info);
}

// The cast comes before the shift because shifting a 32-bit DWORD by 32 is undefined. High 1 and
// low 5 give 4294967301.
std::uint64_t size_of(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

// Symbolic links and junctions; other reparse points (cloud files,
// deduplicated files) are ordinary files and folders to the user.
bool is_link(const WIN32_FIND_DATAW& d) {
  // dwReserved0 holds the reparse tag only when the reparse attribute is set, so the attribute is
  // tested first.
  return (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         (d.dwReserved0 == IO_REPARSE_TAG_SYMLINK || d.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

bool dot_name(const wchar_t* n) { return n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0)); }

std::wstring join(const std::wstring& dir, const std::wstring& name) {
  if (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/')) return dir + name;
  return dir + L"\\" + name;
}

// Calls `fn` for each entry of `dir` but "." and ".."; false when the
// folder cannot be listed.
template <class Fn>
bool each_entry(const std::wstring& dir, Fn fn) {
  WIN32_FIND_DATAW d{};
  HANDLE h = ::FindFirstFileExW(join(dir, L"*").c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    // An empty drive root has no entries at all, not even "."; that is still
    // a listing.
    return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  }
  // The find call has already filled `d` with the first entry, so it is handled before asking for
  // the next.
  do {
    if (!dot_name(d.cFileName)) fn(d);
  } while (::FindNextFileW(h, &d));
  ::FindClose(h);
  return true;
}

bool is_dir(const std::wstring& path) {
  DWORD a = ::GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  // For a reparse point these attributes describe the link itself, so the target decides below.
  if (!(a & FILE_ATTRIBUTE_REPARSE_POINT)) return (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
  BY_HANDLE_FILE_INFORMATION info{};
  return follow_info(path, info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::vector<DirItem>> list_wide(const std::wstring& dir, DirInfo* info) {
  // With files and missing paths refused here, ERROR_FILE_NOT_FOUND in each_entry() can be read as
  // an empty folder.
  if (!is_dir(dir)) return std::nullopt;
  if (info) {
    BY_HANDLE_FILE_INFORMATION fi{};
    // For a linked folder this is the target's creation time, while path_info() reports the link's
    // own.
    info->created = follow_info(dir, fi) ? win::filetime_seconds(fi.ftCreationTime) : 0;
  }
  std::vector<DirItem> out;
  out.reserve(32);
  bool ok = each_entry(dir, [&](const WIN32_FIND_DATAW& d) {
    DirItem item;
    item.name = narrow(d.cFileName);
    if (is_link(d)) {
      item.link = true;
      BY_HANDLE_FILE_INFORMATION fi{};
      // A broken link stays in the listing with `link` set and neither `dir` nor `file` assigned.
      if (follow_info(join(dir, d.cFileName), fi)) {
        item.dir = (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        item.file = !item.dir;
      }
    } else {
      item.dir = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      item.file = !item.dir && !(d.dwFileAttributes & FILE_ATTRIBUTE_DEVICE);
    }
    out.push_back(std::move(item));
  });
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::uintmax_t> file_size_wide(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA a{};
  // An empty file gives 0; a folder, a missing path or a broken link gives nullopt.
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return std::nullopt;
  if (a.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    BY_HANDLE_FILE_INFORMATION fi{};
    if (!follow_info(path, fi) || (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    return size_of(fi.nFileSizeHigh, fi.nFileSizeLow);
  }
  if (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
  return size_of(a.nFileSizeHigh, a.nFileSizeLow);
}

// Subfolders are gathered by name and visited after each_entry() has closed its search, so deep
// trees do not hold one open handle per level. Links to folders are not entered, which keeps a
// link to a parent from recursing forever. Files of 10 and 20 bytes beside a subfolder holding 5
// give 35; a folder that cannot be listed adds 0.
std::int64_t dir_size(const std::wstring& dir) {
  std::int64_t total = 0;
  std::vector<std::wstring> subdirs;
  each_entry(dir, [&](const WIN32_FIND_DATAW& d) {
    if (is_link(d)) {
      // A link counts as the file it points to; a link to a folder, or a
      // broken one, adds nothing.
      if (auto s = file_size_wide(join(dir, d.cFileName))) total += static_cast<std::int64_t>(*s);
    } else if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      subdirs.emplace_back(d.cFileName);
    } else {
      total += static_cast<std::int64_t>(size_of(d.nFileSizeHigh, d.nFileSizeLow));
    }
  });
  for (const auto& s : subdirs) total += dir_size(join(dir, s));
  return total;
}

}  // namespace

OpenDir::OpenDir(const std::string& dir) {
  std::wstring w = widen(dir);
  if (is_dir(w)) dir_ = w.empty() ? L"." : w;
}

// A moved-from string has an unspecified value, so it is cleared to make the source report ok() as
// false.
OpenDir::OpenDir(OpenDir&& o) noexcept : dir_(std::move(o.dir_)) { o.dir_.clear(); }

OpenDir& OpenDir::operator=(OpenDir&& o) noexcept {
  // Without this test, assigning an object to itself would end in clear() and close it.
  if (this != &o) {
    dir_ = std::move(o.dir_);
    o.dir_.clear();
  }
  return *this;
}

OpenDir::~OpenDir() = default;

bool OpenDir::ok() const { return !dir_.empty(); }

void OpenDir::close() { dir_.clear(); }

std::optional<std::vector<DirItem>> OpenDir::list(DirInfo* info) const {
  if (dir_.empty()) return std::nullopt;
  return list_wide(dir_, info);
}

std::optional<std::uintmax_t> OpenDir::file_size_at(const std::string& rel) const {
  if (dir_.empty()) return std::nullopt;
  std::wstring r = widen(rel);
  // Turns "a/b.txt" into "a\b.txt" before it is joined to the folder.
  for (auto& c : r)
    if (c == L'/') c = L'\\';
  return file_size_wide(join(dir_, r));
}

std::optional<std::vector<DirItem>> list_dir(const std::string& dir, DirInfo* info) {
  return list_wide(widen(dir), info);
}

PathInfo path_info(const std::string& path) {
  // One call gives the type, the size and the creation time; a link's
  // target is asked only for its type and size.
  PathInfo out;
  std::wstring w = widen(path);
  WIN32_FILE_ATTRIBUTE_DATA d{};
  if (!::GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &d)) return out;
  // Set before any link is followed, so a broken link exists but is neither folder nor file.
  out.exists = true;
  out.created = win::filetime_seconds(d.ftCreationTime);
  DWORD attrs = d.dwFileAttributes;
  std::uint64_t size = size_of(d.nFileSizeHigh, d.nFileSizeLow);
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!follow_info(w, info)) return out;
    attrs = info.dwFileAttributes;
    size = size_of(info.nFileSizeHigh, info.nFileSizeLow);
  }
  out.dir = (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
  out.file = !out.dir;  // as file_size_wide(): whatever is not a folder
  if (out.file) out.size = size;
  return out;
}

std::optional<std::uintmax_t> regular_file_size(const std::string& path) { return file_size_wide(widen(path)); }

std::int64_t tree_size(const fs::path& folder) {
  std::wstring w = folder.wstring();
  // A link given as the starting folder is followed, unlike folder links met further down.
  if (!is_dir(w)) return 0;
  return dir_size(w);
}

bool copy_file_times(const fs::path& from, const fs::path& to) {
  win::Handle src(::CreateFileW(from.wstring().c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  // Creation time is passed as null here and in SetFileTime(), so the target keeps its own.
  FILETIME access{}, write{};
  if (!src || !::GetFileTime(src.get(), nullptr, &access, &write)) return false;
  win::Handle dst(::CreateFileW(to.wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return dst && ::SetFileTime(dst.get(), nullptr, &access, &write);
}

std::string child_identity(const std::string& parent, const std::string& name) {
  // The same form as path_identity(): case folded, backslashes.
  std::string folded = narrow(win::fold_case(widen(name)));
  // Only `name` is folded, so `parent` must already be in identity form. A parent such as "c:\"
  // gets no second separator.
  if (!parent.empty() && (parent.back() == '\\' || parent.back() == '/')) return parent + folded;
  return parent + "\\" + folded;
}

}  // namespace platform
