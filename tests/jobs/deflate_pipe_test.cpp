#include "jobs/deflate_pipe.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "jobs/zip_read.h"
#include "jobs/zip_write.h"
#include "tests/jobs/jobs_fixture.h"

namespace vyr::test {
namespace {

std::string inflate_raw(const std::string& in) {
  z_stream zs{};
  inflateInit2(&zs, -15);
  std::string out;
  char buf[65536];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  int r;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    r = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (r == Z_OK);
  EXPECT_EQ(r, Z_STREAM_END);
  EXPECT_EQ(zs.avail_in, 0u);  // one stream, nothing after its end
  inflateEnd(&zs);
  return out;
}

using Pipe = Sandbox;

// Chunks compressed apart and joined must make one valid deflate stream per
// file, whatever the mix of data, zeros and sizes, with the CRC of the whole.
TEST_F(Pipe, JoinedChunksInflateToEachFile) {
  std::mt19937 rng(11);
  auto noise = [&](size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
  };
  std::string text;
  while (text.size() < 150000) text += "label start:\n    show moon at left\n    \"Hello.\"\n";
  const size_t chunk = 32768;
  const std::vector<std::string> contents = {
      std::string(10 * chunk, '\0'),                                       // zeros only
      noise(100000) + std::string(8 * chunk + 5, '\0') + text + noise(7),  // data, zeros, data
      "",                                                                  // empty
      text.substr(0, chunk),                                               // exactly one chunk
      text.substr(0, chunk * 3 + 1),                                       // one byte into a fourth
      "x",
  };
  std::vector<std::string> paths;
  for (size_t i = 0; i < contents.size(); ++i) paths.push_back(write("f" + std::to_string(i), contents[i]).string());
  paths.insert(paths.begin() + 2, (base / "missing").string());
  paths.insert(paths.begin() + 4, "/proc/self/mem");  // opens, but reading fails

  DeflatePipe pipe(paths, 6, 2, chunk);
  size_t next_content = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    std::string joined;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    bool failed = false;
    while (true) {
      DeflatedChunk c = pipe.next(i);
      if (c.error) {
        failed = true;
        EXPECT_TRUE(c.last);
        break;
      }
      joined += c.data;
      crc = size == 0 ? c.crc : crc32_join(crc, c.crc, c.in_size);
      size += c.in_size;
      if (c.last) break;
    }
    if (i == 2 || i == 4) {
      EXPECT_TRUE(failed);
      continue;
    }
    ASSERT_FALSE(failed);
    const std::string& want = contents[next_content++];
    EXPECT_EQ(size, want.size());
    EXPECT_EQ(inflate_raw(joined), want);
    EXPECT_EQ(crc, static_cast<std::uint32_t>(
                       crc32(0, reinterpret_cast<const Bytef*>(want.data()), static_cast<uInt>(want.size()))));
  }
}

// Reading back catches a damaged entry and any difference from the list, in
// a small archive and in one large enough to be read by two threads.
TEST_F(Pipe, VerificationCatchesDamageAndListDifferences) {
  for (std::uint64_t big : {std::uint64_t(100000), std::uint64_t(80) << 20}) {
    SCOPED_TRACE(big);
    fs::path a = write("a.bin", std::string(5000, 'a') + "tail of a");
    std::mt19937 rng(3);
    std::string head(4096, '\0');
    for (auto& c : head) c = static_cast<char>(rng());
    fs::path b = write("b.bin", head);
    fs::resize_file(b, big);  // then zeros: quick to pack
    fs::path zip = base / "t.zip";
    ASSERT_TRUE(write_zip(
        zip.string(), {{a.string(), "a.bin", 0, false, fs::file_size(a)}, {b.string(), "dir/b.bin", 0, false, big}}));
    using List = std::vector<std::pair<std::string, std::uint64_t>>;
    const List good = {{"a.bin", 5009}, {"dir/b.bin", big}};
    EXPECT_TRUE(verify_zip(zip.string(), good));
    for (const List& wrong :
         {List{{"a.bin", 5009}}, List{{"dir/b.bin", big}, {"a.bin", 5009}}, List{{"a.bin", 5008}, {"dir/b.bin", big}},
          List{{"A.bin", 5009}, {"dir/b.bin", big}}, List{{"a.bin", 5009}, {"dir/b.bin", big}, {"c", 0}}})
      EXPECT_FALSE(verify_zip(zip.string(), wrong)) << wrong.size();

    // One byte changed inside each entry's data in turn.
    std::string bytes = read(zip);
    for (const char* name : {"a.bin", "dir/b.bin"}) {
      size_t at = bytes.find(name) + std::string(name).size() + 40;  // past the local header's name and extra
      std::string damaged = bytes;
      damaged[at] = static_cast<char>(damaged[at] ^ 0x55);
      write("t.zip", damaged);
      EXPECT_FALSE(verify_zip(zip.string(), good)) << name;
    }
    EXPECT_FALSE(verify_zip((base / "none.zip").string(), good));
  }
}

// The CRC of two pieces joined, the second past 4 GiB (a single large file
// deflated in chunks is joined piece by piece, but the total may be any
// size): the same value on every system, whatever width zlib gives lengths.
TEST(Crc32Join, LengthsPastFourGibibytes) {
  EXPECT_EQ(crc32_join(0x12345678u, 0x9abcdef0u, 3), 0x0d0be96du);
  EXPECT_EQ(crc32_join(0x12345678u, 0x9abcdef0u, 5ull << 30), 0x8d0feda6u);
  const std::string a = "first piece", b = "and the second";
  const auto crc = [](const std::string& s) {
    return static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
  };
  EXPECT_EQ(crc32_join(crc(a), crc(b), b.size()), crc(a + b));
}

}  // namespace
}  // namespace vyr::test
