/*
 * Sends a picture from disk with a tag built from its path, time and size. The tag is worked out
 * from file data alone, so a browser that already has the current picture is answered without
 * reading the file.
 */
#include "api/files.h"

#include <zlib.h>

#include <cstdio>
#include <filesystem>

#include "library/fsutil.h"
#include "library/text.h"
#include "platform/fileio.h"
#include "platform/files.h"

namespace vyr {

namespace fs = std::filesystem;

// Any other extension, or none, counts as PNG.
std::string picture_mime(const std::string& path) {
  std::string ext = ascii_lower(fs::path(path).extension().string());
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".webp") return "image/webp";
  if (ext == ".gif") return "image/gif";
  return "image/png";
}

Reply serve_file(const std::string& path, const Request& r) {
  if (path.empty() || !platform::regular_file_size(path)) return not_found();
  std::error_code ec;
  auto st = platform::stat_file(path, ec);
  if (!st) return not_found();
  // Different spellings of one path, such as a/./b.png and a/b.png, get the same tag.
  std::string norm = fs::path(path).lexically_normal().string();
  unsigned long crc = crc32(0L, reinterpret_cast<const Bytef*>(norm.data()), static_cast<uInt>(norm.size()));
  char tag[80];
  std::snprintf(tag, sizeof tag, "\"%08lx-%llx-%llx\"", crc & 0xffffffffUL,
                static_cast<unsigned long long>(st->mtime), static_cast<unsigned long long>(st->size));
  Reply rep;
  // "no-cache" lets the browser keep its copy but makes it ask each time, which is what brings the
  // tag back.
  rep.headers = {{"ETag", tag}, {"Cache-Control", "no-cache"}};
  if (r.header("If-None-Match") == tag) {
    rep.status = 304;
    rep.content_type.clear();
    return rep;
  }
  auto bytes = read_file(path);
  if (!bytes) return not_found();
  rep.body = std::move(*bytes);
  rep.content_type = picture_mime(path);
  return rep;
}

}  // namespace vyr
