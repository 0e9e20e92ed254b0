#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "icon/icon.h"
#include "library/paths.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

using Icon = Sandbox;

std::vector<int> pixel(const std::string& px, int x, int y) {
  size_t at = (static_cast<size_t>(y) * 256 + x) * 4;
  return {static_cast<unsigned char>(px[at]), static_cast<unsigned char>(px[at + 1]),
          static_cast<unsigned char>(px[at + 2]), static_cast<unsigned char>(px[at + 3])};
}

uint32_t be32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}
uint32_t le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

TEST_F(Icon, DrawsTheMoonOnARoundedSquare) {
  std::string px = _render_icon(256);
  ASSERT_EQ(px.size(), 256u * 256 * 4);
  for (auto [x, y] : {std::pair{0, 0}, {255, 0}, {0, 255}, {255, 255}}) EXPECT_EQ(pixel(px, x, y), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(px, 56, 0)[3], 255);
  EXPECT_EQ(pixel(px, 128, 128), (std::vector<int>{17, 19, 28, 255}));
  // The lit side of the crescent (lower right) is light blue; the shadowed
  // upper left is background.
  auto lit = pixel(px, 185, 180);
  EXPECT_GT(lit[2], 200);
  EXPECT_GT(lit[2], lit[0]);
  EXPECT_LT(pixel(px, 90, 90)[2], 60);
}

// Chunks in order, each with a CRC over type and data; the scanlines inflate
// to filter byte 0 plus the row, exactly the drawn picture.
TEST_F(Icon, PngIsOneIhdrOneIdatAndAnEmptyIend) {
  std::string px = _render_icon(256);
  std::string png = _png_bytes(256, px);
  ASSERT_EQ(png.substr(0, 8), kPngSignature);
  std::vector<std::pair<std::string, std::string>> chunks;
  for (size_t at = 8; at < png.size();) {
    ASSERT_LE(at + 12, png.size());
    uint32_t len = be32(png, at);
    std::string type = png.substr(at + 4, 4);
    std::string data = png.substr(at + 8, len);
    std::string body = type + data;
    EXPECT_EQ(be32(png, at + 8 + len), crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())) << type;
    chunks.emplace_back(type, data);
    at += 12 + len;
  }
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].first, "IHDR");
  EXPECT_EQ(chunks[0].second, std::string("\0\0\1\0\0\0\1\0\x08\x06\0\0\0", 13));
  EXPECT_EQ(chunks[1].first, "IDAT");
  EXPECT_EQ(chunks[2], (std::pair<std::string, std::string>{"IEND", ""}));

  std::string raw(256 * (256 * 4 + 1), '\0');
  uLongf rawlen = raw.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawlen,
                       reinterpret_cast<const Bytef*>(chunks[1].second.data()), chunks[1].second.size()),
            Z_OK);
  ASSERT_EQ(rawlen, raw.size());
  for (int y = 0; y < 256; ++y) {
    ASSERT_EQ(raw[y * 1025], '\0') << "row " << y;
    ASSERT_EQ(raw.compare(y * 1025 + 1, 1024, px, y * 1024, 1024), 0) << "row " << y;
  }
}

TEST_F(Icon, IcoIsOneDirectoryEntryPointingAtThePng) {
  std::string png = _png_bytes(256, _render_icon(256));
  std::string ico = _ico_bytes(png, 256);
  ASSERT_EQ(ico.size(), 22 + png.size());
  EXPECT_EQ(le(ico, 0, 2), 0u);   // reserved
  EXPECT_EQ(le(ico, 2, 2), 1u);   // icon
  EXPECT_EQ(le(ico, 4, 2), 1u);   // one image
  EXPECT_EQ(ico[6], '\0');        // width 256
  EXPECT_EQ(ico[7], '\0');        // height 256
  EXPECT_EQ(ico[8], '\0');        // colour count
  EXPECT_EQ(ico[9], '\0');        // reserved
  EXPECT_EQ(le(ico, 10, 2), 1u);  // planes
  EXPECT_EQ(le(ico, 12, 2), 32u); // bits per pixel
  EXPECT_EQ(le(ico, 14, 4), png.size());
  EXPECT_EQ(le(ico, 18, 4), 22u);
  EXPECT_EQ(ico.substr(22), png);
  // Smaller icons carry their size in the entry.
  std::string small = _ico_bytes(png, 48);
  EXPECT_EQ(small[6], '\x30');
  EXPECT_EQ(small[7], '\x30');
}

TEST_F(Icon, WritesTheIcoOnceAndServesThePngInside) {
  std::string png = ensure_icon();
  ASSERT_EQ(png, _png_bytes(256, _render_icon(256)));
  std::string ico = read(ICON_PATH);
  EXPECT_EQ(ico, _ico_bytes(png, 256));
  EXPECT_FALSE(fs::exists(ICON_PATH.string() + ".tmp"));

  // Later starts read the file instead of drawing: an icon of another size in
  // the same single-image layout is served as it is.
  std::string other = _png_bytes(16, _render_icon(16));
  write("VYR Library.ico", _ico_bytes(other, 16));
  EXPECT_EQ(ensure_icon(), other);
  EXPECT_EQ(read(ICON_PATH), _ico_bytes(other, 16));
}

TEST_F(Icon, DamagedIconFileIsDrawnAgain) {
  const std::string good = _ico_bytes(_png_bytes(256, _render_icon(256)), 256);
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"empty", ""},
      {"header only", good.substr(0, 22)},
      {"cut short", good.substr(0, good.size() / 2)},
      {"trailing bytes", good + "junk"},
      {"no PNG at byte 22", std::string(22, 'h') + "custom png"},
      {"two directory entries", good.substr(0, 4) + std::string("\2\0", 2) + good.substr(6, 16) + good.substr(6, 16) +
                                    good.substr(22)},
  };
  for (const auto& c : cases) {
    write("VYR Library.ico", c.content);
    std::string png = ensure_icon();
    EXPECT_EQ(png.substr(0, 8), kPngSignature) << c.name;
    EXPECT_EQ(read(ICON_PATH), good) << c.name;
  }
}

TEST_F(Icon, UnwritableFolderStillGivesThePng) {
  fs::remove_all(base);  // the folder is gone: the write fails
  std::string png = ensure_icon();
  EXPECT_EQ(png, _png_bytes(256, _render_icon(256)));
  EXPECT_FALSE(fs::exists(ICON_PATH));
}

// "--write-icon FILE" writes the same file the program draws into its
// folder; other arguments are not its business.
TEST_F(Icon, WriteIconArgumentWritesTheProgramsIcon) {
  std::string target = (base / "out.ico").string();
  std::vector<std::string> args = {"vyr", "--write-icon", target};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  EXPECT_EQ(write_icon_main(3, argv.data()), 0);
  EXPECT_EQ(read(target), _ico_bytes(_png_bytes(256, _render_icon(256)), 256));
  EXPECT_EQ(write_icon_main(2, argv.data()), -1);

  args[2] = (base / "missing folder" / "out.ico").string();
  argv = {args[0].data(), args[1].data(), args[2].data()};
  EXPECT_EQ(write_icon_main(3, argv.data()), 1);
}

}  // namespace
}  // namespace vyr::test
