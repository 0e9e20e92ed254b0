#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <zip.h>

#include <fstream>

#include "jobs/archive.h"
#include "tests/jobs/jobs_fixture.h"

namespace vyr::test {
namespace {

using Zip64 = JobSandbox;

// A file past 4 GiB needs the Zip64 extensions on both sides. The file is
// sparse (a long run of zeros, quick to deflate) with a little real data at
// both ends and in the middle.
TEST_F(Zip64, FileBeyondFourGibRoundTrips) {
  constexpr std::uint64_t kSize = (std::uint64_t(4) << 30) + 123457;
  struct statvfs vfs {};
  ASSERT_EQ(statvfs(base.c_str(), &vfs), 0);
  // The restored file is written out in full, next to the archive.
  if (static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize < kSize + (std::uint64_t(2) << 30))
    GTEST_SKIP() << "not enough free disk space for a 4 GiB file";

  fs::path dir = make_game("Huge", "Huge.exe");
  fs::path big = dir / "data.bin";
  {
    std::ofstream f(big, std::ios::binary);
    f << "head";
  }
  fs::resize_file(big, kSize);
  auto poke = [&](std::uint64_t at, const std::string& s) {
    std::fstream f(big, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(at));
    f << s;
  };
  poke(kSize / 2, "middle");
  poke(kSize - 4, "tail");
  write("Huge/after.txt", "after the big one");

  auto g = scan_game("huge");
  ASSERT_TRUE(g);
  std::string zip = archive_game_folder(*g);
  EXPECT_FALSE(fs::exists(dir));
  // The independent readers list it from its Zip64 records (our own reading
  // back has checked the data).
  Ran t = run("unzip -l " + q(zip));
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_NE(t.out.find(std::to_string(kSize) + " "), std::string::npos) << t.out;
  Ran sz = run("7z l " + q(zip));
  EXPECT_EQ(sz.status, 0) << sz.out;
  EXPECT_NE(sz.out.find(" " + std::to_string(kSize) + " "), std::string::npos) << sz.out;

  int err = 0;
  zip_t* za = zip_open(zip.c_str(), ZIP_RDONLY, &err);
  ASSERT_TRUE(za);
  zip_stat_t st;
  ASSERT_EQ(zip_stat(za, "data.bin", 0, &st), 0);
  EXPECT_EQ(st.size, kSize);
  zip_discard(za);

  ASSERT_TRUE(restore_game_folder("huge"));
  EXPECT_EQ(fs::file_size(big), kSize);
  auto peek = [&](std::uint64_t at, size_t n) {
    std::ifstream f(big, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(at));
    std::string s(n, '\0');
    f.read(s.data(), static_cast<std::streamsize>(n));
    return s;
  };
  EXPECT_EQ(peek(0, 6), std::string("head\0\0", 6));
  EXPECT_EQ(peek(kSize / 2 - 1, 8), std::string("\0middle\0", 8));
  EXPECT_EQ(peek(kSize - 4, 4), "tail");
  EXPECT_EQ(read(dir / "after.txt"), "after the big one");
  EXPECT_FALSE(fs::exists(zip));
}

}  // namespace
}  // namespace vyr::test
