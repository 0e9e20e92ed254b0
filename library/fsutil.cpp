#include "library/fsutil.h"

#include <cstdio>

#include "platform/fileio.h"
#include "platform/u8path.h"

namespace vyr {

bool atomic_write(const fs::path& target, std::string_view data) {
  std::error_code ec;
  return atomic_write(target, data, ec);
}

bool atomic_write(const fs::path& target, std::string_view data, std::error_code& ec) {
  fs::path tmp = target;
  tmp += ".tmp";
  return atomic_write(target, data, ec, tmp);
}

bool atomic_write(const fs::path& target, std::string_view data, std::error_code& ec, const fs::path& tmp) {
  ec.clear();
  const std::string tmp_name = platform::u8string(tmp);
  // Removes the half-written temporary file; `ec` already says why.
  auto fail = [&] {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return false;
  };
  platform::File f = platform::File::create(tmp_name, ec);
  if (!f.is_open()) return false;
  if (!f.write_all(data.data(), data.size(), ec) || !f.sync(ec) || !f.close(ec)) return fail();
  if (!platform::replace_file(tmp_name, platform::u8string(target), ec)) return fail();
  return true;
}

std::optional<std::string> read_file(const fs::path& p) {
  // Through the platform's file, which on Windows lets others delete or
  // rename the file while it is read.
  std::error_code ec;
  platform::File f = platform::File::open_read(platform::u8string(p), ec);
  if (!f.is_open()) return std::nullopt;
  std::string out;
  char buf[65536];
  for (;;) {
    std::size_t n = f.read(buf, sizeof buf, ec);
    if (ec) return std::nullopt;
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

}  // namespace vyr
