#include <gtest/gtest.h>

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

TEST_F(Icon, DrawsTheMoonOnARoundedSquare) {
  std::string px = _render_icon(256);
  ASSERT_EQ(px.size(), 256u * 256 * 4);
  for (auto [x, y] : {std::pair{0, 0}, {255, 0}, {0, 255}, {255, 255}}) EXPECT_EQ(pixel(px, x, y)[3], 0);
  EXPECT_EQ(pixel(px, 56, 0)[3], 255);
  EXPECT_EQ(pixel(px, 128, 128), (std::vector<int>{17, 19, 28, 255}));
  // The lit side of the crescent (lower right) is light blue.
  auto lit = pixel(px, 185, 180);
  EXPECT_GT(lit[2], 200);
  EXPECT_GT(lit[2], lit[0]);
}

TEST_F(Icon, WritesTheIcoOnceAndServesThePngInside) {
  std::string png = ensure_icon();
  ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  std::string ico = read(ICON_PATH);
  ASSERT_EQ(ico.size(), 22 + png.size());
  EXPECT_EQ(ico.substr(22), png);
  EXPECT_EQ(ico.substr(0, 6), std::string("\0\0\1\0\1\0", 6));
  // A file the user replaced is read from byte 22 on.
  write("VYR Library.ico", std::string(22, 'h') + "custom png");
  EXPECT_EQ(ensure_icon(), "custom png");
}

}  // namespace
}  // namespace vyr::test
