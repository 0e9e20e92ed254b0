/*
 * Packs and unpacks gzip text in memory with zlib and reads a browser's Accept-Encoding header.
 * Packing takes one call into a buffer sized for the worst case, unpacking loops over a fixed
 * buffer, and both give a result only for a complete stream.
 */
#include "api/gzip.h"

#include <zlib.h>

#include <cstdlib>

#include "library/text.h"

namespace vyr {

std::string gzip_compress(std::string_view text, int level) {
  z_stream z{};
  // 15 window bits, +16 for the gzip wrapper instead of the zlib one.
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out;
  // deflateBound gives the largest possible size, so a single Z_FINISH call has room to end the
  // stream.
  out.resize(deflateBound(&z, static_cast<uLong>(text.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  // An empty string can only mean failure, as even empty text packs to a header and trailer.
  if (rc != Z_STREAM_END) return {};
  out.shrink_to_fit();
  return out;
}

std::optional<std::string> gzip_decompress(std::string_view gz) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  // The gzip trailer ends with the text's length (modulo 4 GB).
  if (gz.size() >= 18) {
    // 18 bytes are the shortest header (10) and trailer (8). The length is stored low byte first:
    // 16, 39, 0, 0 means 16 + 39 * 256 = 10000.
    auto b = [&](size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(gz[gz.size() - 4 + k])); };
    out.reserve(b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24);
  }
  char buf[64 * 1024];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // cut short
  }
  // Bytes left after the end of the stream also count as failure, so a second gzip member appended
  // to the first is refused.
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

bool accepts_gzip(std::string_view v) {
  // An explicit gzip entry counts over "*".
  double gzip_q = -1, any_q = -1;
  while (!v.empty()) {
    size_t comma = v.find(',');
    std::string_view item = v.substr(0, comma);
    // The item is cut off before it is examined, so the loop moves on even when it is skipped.
    v = comma == std::string_view::npos ? std::string_view{} : v.substr(comma + 1);
    size_t semi = item.find(';');
    const std::string coding = ascii_lower(trim(item.substr(0, semi)));
    const bool gzip = coding == "gzip" || coding == "x-gzip";
    if (!gzip && coding != "*") continue;
    double q = 1;
    while (semi != std::string_view::npos) {
      std::string_view rest = item.substr(semi + 1);
      size_t next = rest.find(';');
      const std::string param = trim(rest.substr(0, next));
      if (param.size() > 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=')
        q = std::strtod(param.c_str() + 2, nullptr);
      // next counts from just after the old semicolon: in "gzip;a=1;q=0" semi goes from 4 to 4 + 1
      // + 3 = 8.
      semi = next == std::string_view::npos ? next : semi + 1 + next;
    }
    (gzip ? gzip_q : any_q) = q;
  }
  // -1 still means "not named". "gzip;q=0, *" gives false, "br, *;q=0.5" gives true and "br" alone
  // gives false.
  return gzip_q >= 0 ? gzip_q > 0 : any_q > 0;
}

}  // namespace vyr
