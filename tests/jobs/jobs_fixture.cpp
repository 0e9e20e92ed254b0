/*
 * Writes and reads zip archives at the byte level. raw_zip goes through the entries once,
 * appending local headers and data to the output while collecting the matching central records in
 * a second string, which follows the data and is closed by the end record. central_entries works
 * backwards from that end record to the central directory.
 */
#include "tests/jobs/jobs_fixture.h"

#include <zlib.h>

namespace vyr::test {

namespace {
// Appends the low 16 bits in little-endian order, as zip requires: 0x21 becomes the bytes 21 00.
void put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}
// Low half first, so 0x12345678 is stored as 78 56 34 12.
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}
}  // namespace

std::string raw_zip(const std::vector<RawEntry>& entries) {
  std::string out, central;
  for (const auto& e : entries) {
    auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    // Must be taken before the signature is appended, since the central record has to point at the
    // start of the local header.
    std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    out += "PK\x03\x04";
    put16(out, 10);    // version needed
    put16(out, 0);     // flags
    put16(out, 0);     // stored
    put16(out, 0);     // time
    put16(out, 0x21);  // date: 1980-01-01
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(e.data.size()));
    put32(out, static_cast<std::uint32_t>(e.data.size()));
    put16(out, static_cast<unsigned>(e.name.size()));
    put16(out, 0);
    out += e.name;
    out += e.data;

    central += "PK\x01\x02";
    put16(central, e.unix_mode ? (3u << 8) | 20 : 20);  // made by: Unix or DOS
    put16(central, 10);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, static_cast<std::uint32_t>(e.data.size()));
    put32(central, static_cast<std::uint32_t>(e.data.size()));
    put16(central, static_cast<unsigned>(e.name.size()));
    put16(central, 0);  // extra
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    // The Unix mode sits in the upper 16 bits: 0120777, a link, is 0xA1FF and is stored as
    // 0xA1FF0000.
    put32(central, e.unix_mode << 16);
    put32(central, offset);
    central += e.name;
  }
  // Read before the central records are appended, while the size of the output is still their
  // starting offset.
  std::uint32_t cd_at = static_cast<std::uint32_t>(out.size());
  out += central;
  out += "PK\x05\x06";
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<unsigned>(entries.size()));
  put16(out, static_cast<unsigned>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, cd_at);
  put16(out, 0);
  return out;
}

std::vector<CentralEntry> central_entries(const std::string& z) {
  auto u16 = [&](size_t at) {
    // Without the unsigned char casts, a byte such as 0xff could be sign-extended and spoil the
    // higher bits.
    return unsigned(static_cast<unsigned char>(z[at])) | unsigned(static_cast<unsigned char>(z[at + 1])) << 8;
  };
  auto u32 = [&](size_t at) { return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16; };
  std::vector<CentralEntry> out;
  // The end record is looked for only in the last 22 bytes; if it is not there, the result is
  // empty.
  if (z.size() < 22 || z.compare(z.size() - 22, 4, "PK\x05\x06") != 0) return out;
  size_t at = u32(z.size() - 22 + 16);
  while (at + 46 <= z.size() && z.compare(at, 4, "PK\x01\x02") == 0) {
    CentralEntry e;
    e.made_by = u16(at + 4);
    e.flags = u16(at + 8);
    e.method = u16(at + 10);
    unsigned name_len = u16(at + 28), extra_len = u16(at + 30), comment_len = u16(at + 32);
    e.external = u32(at + 38);
    e.name = z.substr(at + 46, name_len);
    e.extra = z.substr(at + 46 + name_len, extra_len);
    out.push_back(std::move(e));
    // Each record has 46 fixed bytes plus three variable fields, so a 5-byte name with no extra or
    // comment advances by 51.
    at += 46 + name_len + extra_len + comment_len;
  }
  return out;
}

}  // namespace vyr::test
