/*
 * Draws the icon in memory and wraps it in two layers: the RGBA pixels from _render_icon go into a
 * PNG, and the PNG goes into an ICO. png_in_ico undoes the last layer, which lets ensure_icon
 * reuse the file on disk instead of drawing again. ensure_icon and write_icon_main run the same
 * chain at 256 pixels, so both write the same picture. PNG numbers are big-endian and ICO numbers
 * little-endian, hence the two families of put_ helpers.
 */
#include "icon/icon.h"

#include <cstdio>

#include <zlib.h>

#include <algorithm>
#include <cmath>

#include "library/fsutil.h"
#include "library/paths.h"
#include "platform/platform.h"

namespace vyr {

double _clamp(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }

namespace {
struct Rgb {
  double r, g, b;
};
Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

void put_be32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}
void put_le16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void put_le32(std::string& out, uint32_t v) {
  for (int s = 0; s < 32; s += 8) out += static_cast<char>((v >> s) & 0xFF);
}

// The length counts only the data, while the checksum covers the type and the data, so those two
// are joined before crc32 runs.
void png_chunk(std::string& out, const char* type, const std::string& data) {
  put_be32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put_be32(out, static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}
}  // namespace

std::string _render_icon(int size) {
  const double S = size;
  const Rgb bg0{24, 27, 38}, bg1{12, 13, 19}, ac0{99, 168, 255}, ac1{150, 231, 255};
  const double r = 0.22 * S;
  const double lx = 0.545 * S, ly = 0.53 * S, lr = 0.315 * S;
  const double sx = 0.435 * S, sy = 0.425 * S, sr = 0.305 * S;
  const double glow_w = 0.14 * S, glow_k = 0.55;
  std::string px(static_cast<size_t>(size) * size * 4, '\0');
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double fx = x + 0.5, fy = y + 0.5;
      // dx and dy are measured from the centre of the nearest corner circle and are negative along
      // the straight sides. At size 256, the leftmost pixel of a middle row has dx = 127.5 - 71.68
      // = 55.82, so dist is -0.5 and cover is 1.
      double dx = std::fabs(fx - 0.5 * S) - (0.5 * S - r);
      double dy = std::fabs(fy - 0.5 * S) - (0.5 * S - r);
      double dist = std::hypot(std::max(dx, 0.0), std::max(dy, 0.0)) - r;
      double cover = _clamp(0.5 - dist);
      if (cover <= 0) continue;
      Rgb col = mix(bg0, bg1, _clamp((fx + fy) / (2 * S)));
      double ds = std::hypot(fx - lx, fy - ly) - lr;
      double dm = std::hypot(fx - sx, fy - sy) - sr;
      // The crescent is what lies inside the lit disc (ds negative) and outside the second disc
      // (dm positive); each edge fades over one pixel.
      double c = _clamp(0.5 - ds) * _clamp(0.5 + dm);
      Rgb accent = mix(ac0, ac1, _clamp((fy - (ly - lr)) / (2 * lr)));
      if (c > 0) col = mix(col, accent, c);
      // The glow falls off linearly on both sides of the lit disc's rim and ends glow_w away,
      // 35.84 pixels at size 256. The other factors keep it out of the second disc and off the
      // crescent itself.
      double g = _clamp(1 - std::fabs(ds) / glow_w) * _clamp(0.5 + dm) * (1 - c) * glow_k;
      col = {col.r + accent.r * g, col.g + accent.g * g, col.b + accent.b * g};
      size_t at = (static_cast<size_t>(y) * size + x) * 4;
      px[at] = static_cast<char>(std::clamp(static_cast<int>(col.r), 0, 255));
      px[at + 1] = static_cast<char>(std::clamp(static_cast<int>(col.g), 0, 255));
      px[at + 2] = static_cast<char>(std::clamp(static_cast<int>(col.b), 0, 255));
      px[at + 3] = static_cast<char>(static_cast<int>(cover * 255));
    }
  }
  return px;
}

std::string _png_bytes(int size, const std::string& rgba) {
  std::string raw;
  raw.reserve(static_cast<size_t>(size) * (size * 4 + 1));
  for (int y = 0; y < size; ++y) {
    // PNG wants a filter byte before each row; 0 means the row is stored unfiltered.
    raw += '\0';
    raw.append(rgba, static_cast<size_t>(y) * size * 4, static_cast<size_t>(size) * 4);
  }
  // zlen goes in as the buffer's capacity and comes back as the compressed size, to which z is
  // then cut.
  uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
  std::string z(zlen, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  z.resize(zlen);
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put_be32(ihdr, static_cast<uint32_t>(size));
  put_be32(ihdr, static_cast<uint32_t>(size));
  // The length is given because the literal holds NUL bytes, at which a plain conversion would
  // stop.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  png_chunk(out, "IHDR", ihdr);
  png_chunk(out, "IDAT", z);
  png_chunk(out, "IEND", "");
  return out;
}

std::string _ico_bytes(const std::string& png, int size) {
  std::string out;
  put_le16(out, 0);
  put_le16(out, 1);
  put_le16(out, 1);
  // The field is one byte wide, so ICO writes 256 as 0.
  out += static_cast<char>(size >= 256 ? 0 : size);
  out += static_cast<char>(size >= 256 ? 0 : size);
  out += '\0';
  out += '\0';
  put_le16(out, 1);
  put_le16(out, 32);
  put_le32(out, static_cast<uint32_t>(png.size()));
  // The picture starts after the 6-byte header and one 16-byte directory entry.
  put_le32(out, 22);
  return out + png;
}

std::optional<std::string> png_in_ico(const std::string& ico) {
  static const std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (ico.size() < 22 + kSignature.size() || ico.compare(22, kSignature.size(), kSignature) != 0) return std::nullopt;
  uint32_t len = 0;
  // Reads the little-endian length from its highest byte down: E8 03 00 00 gives 1000. The size
  // check above guarantees that these bytes exist.
  for (int i = 3; i >= 0; --i) len = (len << 8) | static_cast<unsigned char>(ico[14 + i]);
  if (len != ico.size() - 22) return std::nullopt;
  return ico.substr(22);
}

std::string ensure_icon() {
  // A file cut short by a full disk or replaced by something else is drawn
  // again rather than served as a broken picture.
  if (auto bytes = read_file(ICON_PATH))
    if (auto png = png_in_ico(*bytes)) return *png;
  std::string png = _png_bytes(256, _render_icon(256));
  // The picture is returned even when the file cannot be written.
  if (atomic_write(ICON_PATH, _ico_bytes(png, 256))) platform::hide_path(ICON_PATH);
  return png;
}

int write_icon_main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "--write-icon") return -1;
  std::string png = _png_bytes(256, _render_icon(256));
  if (atomic_write(fs::u8path(argv[2]), _ico_bytes(png, 256))) return 0;
  std::fprintf(stderr, "could not write %s\n", argv[2]);
  return 1;
}

}  // namespace vyr
