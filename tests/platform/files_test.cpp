// What one status call tells about a path, and the creation time a folder's
// listing reports, against the answers of the separate calls they replace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>

#include "platform/files.h"
#include "platform/platform.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

using PathInfoTest = Sandbox;

TEST_F(PathInfoTest, TypeSizeAndCreationTimeInOneCall) {
  fs::path file = write("Moonlit.vyrzip", "12345");
  fs::path folder = base / "Moonlit";
  fs::create_directories(folder);
  fs::path link = base / "link.vyrzip";
  fs::path broken = base / "broken.vyrzip";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink((base / "gone").c_str(), broken.c_str()), 0);

  struct Case {
    const char* what;
    fs::path path;
    bool exists, dir, file;
    std::uintmax_t size;
  } cases[] = {
      {"regular file", file, true, false, true, 5},
      {"folder", folder, true, true, false, 0},
      {"link to a file: the target's type and size", link, true, false, true, 5},
      {"broken link", broken, true, false, false, 0},
      {"missing path", base / "missing.vyrzip", false, false, false, 0},
  };
  const double now = static_cast<double>(std::time(nullptr));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::PathInfo info = platform::path_info(c.path.string());
    EXPECT_EQ(info.exists, c.exists);
    EXPECT_EQ(info.dir, c.dir);
    EXPECT_EQ(info.file, c.file);
    EXPECT_EQ(info.size, c.size);
    // The same creation time the single call gives (a link's own).
    EXPECT_EQ(info.created, platform::creation_time(c.path));
    if (c.exists) {
      EXPECT_NEAR(info.created, now, 120);
    }
  }
}

TEST_F(PathInfoTest, ListingReportsTheFolderCreationTime) {
  fs::path folder = base / "Game";
  write("Game/Game.exe");
  platform::DirInfo info;
  auto items = platform::list_dir(folder.string(), &info);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_GT(info.created, 0);
  EXPECT_EQ(info.created, platform::creation_time(folder));
  // Asked again of the same open folder.
  platform::OpenDir dir(folder.string());
  platform::DirInfo again;
  ASSERT_TRUE(dir.list(&again));
  ASSERT_TRUE(dir.list(&again));
  EXPECT_EQ(again.created, info.created);
}

}  // namespace
}  // namespace vyr::test
