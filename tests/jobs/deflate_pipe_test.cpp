#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "jobs/deflate_pipe.h"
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
      std::string(10 * chunk, '\0'),                                          // zeros only
      noise(100000) + std::string(8 * chunk + 5, '\0') + text + noise(7),    // data, zeros, data
      "",                                                                     // empty
      text.substr(0, chunk),                                                  // exactly one chunk
      text.substr(0, chunk * 3 + 1),                                          // one byte into a fourth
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
    EXPECT_EQ(crc, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(want.data()),
                                                    static_cast<uInt>(want.size()))));
  }
}

}  // namespace
}  // namespace vyr::test
