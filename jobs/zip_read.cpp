/*
 * Opens zip archives through libzip for two callers: verify_zip, which reads an archive back and
 * compares it with a list of names and sizes, and extract_zip, which writes the entries out
 * through a SafeTree. Both get their handle from open_zip, whose smart pointer closes it on each
 * way out, exceptions included. Verification answers true or false, while extraction throws with a
 * message. Extraction also reads the central directory a second time by itself, in stored_names,
 * because libzip's view of a name is not enough to decide whether the entry may be written.
 */
#include "jobs/zip_read.h"

#include <zip.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <thread>

#include "jobs/entry_path.h"
#include "platform/fileio.h"
#include "platform/safe_tree.h"

namespace vyr {

namespace {

constexpr std::size_t kReadBuffer = std::size_t(1) << 20;

// Closes with zip_discard, which drops the handle without writing to the file; these handles only
// read, so there is nothing to save. unique_ptr does not call it for a null handle.
struct ZipCloser {
  void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// Returns null on failure and puts libzip's text into `why`; on success `why` stays untouched. The
// text is copied before zip_error_fini releases the error object that owns it.
ZipPtr open_zip(const std::string& path, int flags, std::string& why) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), flags, &code);
  if (!za) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    why = zip_error_strerror(&e);
    zip_error_fini(&e);
  }
  return ZipPtr(za);
}

// Built byte by byte, so the result depends on neither the host's byte order nor the alignment of
// `p`. The caller must have checked that four bytes are there.
std::uint32_t le32(const zip_uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The entry's modification time: to the second from the "UT" field (Info-ZIP
// and ours) or the NTFS field (7-Zip and Windows tools) when present, else
// from the zip date fields.
std::int64_t entry_mtime(zip_t* za, zip_uint64_t i, const zip_stat_t& st) {
  zip_uint16_t len = 0;
  const zip_uint8_t* ut = zip_file_extra_field_get_by_id(za, i, 0x5455, 0, &len, ZIP_FL_CENTRAL);
  // Bit 0 of the first byte says a modification time follows. For example, the bytes 01 10 0E 00
  // 00 give 0x0E10 = 3600, one hour after the Unix epoch.
  if (ut && len >= 5 && (ut[0] & 1)) return le32(ut + 1);
  const zip_uint8_t* nt = zip_file_extra_field_get_by_id(za, i, 0x000a, 0, &len, ZIP_FL_CENTRAL);
  if (nt && len >= 4) {
    // The first four bytes of the NTFS field are reserved, so the tagged attributes begin at 4.
    // Each round advances by at least the four bytes of tag and size, so even a zero size cannot
    // stall the loop.
    for (std::size_t at = 4; at + 4 <= len;) {
      unsigned tag = nt[at] | nt[at + 1] << 8, size = nt[at + 2] | nt[at + 3] << 8;
      // Attribute 1 holds three 8-byte times, the modification time first. Only those first eight
      // bytes are read, so only they have to lie within the field.
      if (tag == 1 && size >= 24 && at + 4 + 8 <= len) {
        std::uint64_t ft = le32(nt + at + 4) | std::uint64_t(le32(nt + at + 8)) << 32;
        // 116444736000000000 steps divided by 10000000 are 11644473600 seconds, which gives 0, the
        // Unix epoch.
        return static_cast<std::int64_t>(ft / 10000000) - 11644473600LL;  // 100 ns steps since 1601
      }
      at += 4 + size;
    }
  }
  return (st.valid & ZIP_STAT_MTIME) ? static_cast<std::int64_t>(st.mtime) : 0;
}

enum class Kind { File, Folder, Other };

// What the entry is, from the host's file mode where the archive recorded
// one (Unix-made archives) and from the name's trailing separator.
Kind entry_kind(zip_t* za, zip_uint64_t i, const std::string& name, bool& executable) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  executable = false;
  bool folder_name = !name.empty() && (name.back() == '/' || name.back() == '\\');
  if (zip_file_get_external_attributes(za, i, 0, &opsys, &attr) == 0 && opsys == ZIP_OPSYS_UNIX) {
    // The Unix mode sits in the upper 16 bits of the attributes. Mode 0100755 gives type 0100000
    // (a regular file) with execute bits set; type 0 means none was recorded, and the trailing
    // separator decides.
    std::uint32_t mode = attr >> 16, type = mode & 0170000u;
    executable = (mode & 0111u) != 0;
    if (type == 0040000u) return Kind::Folder;
    if (type != 0 && type != 0100000u) return Kind::Other;  // a link, a device, a pipe
  }
  return folder_name ? Kind::Folder : Kind::File;
}

std::uint64_t le64(const unsigned char* p) { return le32(p) | std::uint64_t(le32(p + 4)) << 32; }

// The entry names exactly as stored in the central directory. libzip turns a
// NUL inside a name into a space before anyone sees it; this tells the two
// apart, so that such a name is skipped rather than written under another
// name. Empty when the directory cannot be read here (libzip's names serve
// then).
std::vector<std::string> stored_names(const std::string& path, std::uint64_t count) {
  std::error_code ec;
  platform::File f = platform::File::open_read(path, ec);
  auto size = platform::stat_file(path, ec);
  if (!f.is_open() || !size) return {};
  // A short read counts as a failure, so the parsing below never works on a partly filled buffer.
  auto read_at = [&](std::uint64_t at, std::size_t n, std::string& out) {
    out.resize(n);
    return f.seek(at, ec) && f.read(out.data(), n, ec) == n;
  };
  std::string tail;
  // The end record has 22 fixed bytes and a comment of at most 65535, so it must begin within this
  // tail. The search runs backwards because the record stands last.
  std::size_t tail_len = static_cast<std::size_t>(std::min<std::uint64_t>(size->size, 65535 + 22));
  if (tail_len < 22 || !read_at(size->size - tail_len, tail_len, tail)) return {};
  std::size_t eocd = tail.rfind(std::string("PK\x05\x06", 4));
  if (eocd == std::string::npos || eocd + 22 > tail.size()) return {};
  auto t = reinterpret_cast<const unsigned char*>(tail.data());
  std::uint64_t cd_size = le32(t + eocd + 12), cd_at = le32(t + eocd + 16);
  // A Zip64 archive has a 20-byte locator right before the end record. It points to the Zip64 end
  // record, whose 64-bit size and offset replace the 32-bit ones.
  if (eocd >= 20 && tail.compare(eocd - 20, 4, std::string("PK\x06\x07", 4)) == 0) {
    std::string z64;
    if (!read_at(le64(t + eocd - 20 + 8), 56, z64) || z64.compare(0, 4, std::string("PK\x06\x06", 4)) != 0) return {};
    auto z = reinterpret_cast<const unsigned char*>(z64.data());
    cd_size = le64(z + 40);
    cd_at = le64(z + 48);
  }
  std::string cd;
  // The size comes from the archive, so it is bounded by the file's length and by 2 GiB before
  // memory is taken for it.
  if (cd_size > size->size || cd_size > (std::uint64_t(1) << 31) || !read_at(cd_at, cd_size, cd)) return {};
  std::vector<std::string> names;
  auto c = reinterpret_cast<const unsigned char*>(cd.data());
  for (std::size_t at = 0; names.size() < count;) {
    // Any mismatch gives up the whole list: a partial one could no longer be matched to libzip's
    // entries by index.
    if (at + 46 > cd.size() || cd.compare(at, 4, std::string("PK\x01\x02", 4)) != 0) return {};
    std::size_t name_len = c[at + 28] | c[at + 29] << 8, extra_len = c[at + 30] | c[at + 31] << 8,
                comment_len = c[at + 32] | c[at + 33] << 8;
    if (at + 46 + name_len > cd.size()) return {};
    names.push_back(cd.substr(at + 46, name_len));
    // A header is 46 fixed bytes plus three variable parts: a 5-byte name, 9 bytes of extra data
    // and no comment put the next header 60 bytes on.
    at += 46 + name_len + extra_len + comment_len;
  }
  return names;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string s;
  for (const auto& p : parts) {
    if (!s.empty()) s += '/';
    s += p;
  }
  return s;
}

}  // namespace

namespace {

// Reads the entries `which` through to their end; libzip checks each CRC-32
// as the end is read.
bool read_through(zip_t* za, const std::vector<zip_uint64_t>& which) {
  std::string buf(kReadBuffer, '\0');
  for (zip_uint64_t i : which) {
    zip_stat_t st;
    if (zip_stat_index(za, i, 0, &st) != 0) return false;
    zip_file_t* zf = zip_fopen_index(za, i, 0);
    if (!zf) return false;
    std::uint64_t got = 0;
    zip_int64_t r;
    while ((r = zip_fread(zf, buf.data(), buf.size())) > 0) got += static_cast<std::uint64_t>(r);
    // Closed whatever the read gave, or a damaged entry leaks its reader.
    const bool closed = zip_fclose(zf) == 0;
    // A read result of 0 is the regular end and a negative one an error. The byte count is
    // compared too, so an entry shorter or longer than its recorded size fails.
    if (r != 0 || !closed || got != st.size) return false;
  }
  return true;
}

}  // namespace

bool verify_zip(const std::string& path, const std::vector<std::pair<std::string, std::uint64_t>>& expected) {
  std::string why;
  ZipPtr za = open_zip(path, ZIP_RDONLY | ZIP_CHECKCONS, why);
  if (!za) return false;
  zip_int64_t n = zip_get_num_entries(za.get(), 0);
  if (n < 0 || static_cast<std::size_t>(n) != expected.size()) return false;
  std::uint64_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(n); ++i) {
    zip_stat_t st;
    // ZIP_FL_ENC_RAW gives the name's bytes without conversion, so names that are not valid UTF-8
    // still compare equal to what was written.
    if (zip_stat_index(za.get(), i, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
        !(st.valid & ZIP_STAT_SIZE))
      return false;
    if (expected[i].first != st.name || expected[i].second != st.size) return false;
    total += st.size;
  }
  // Two readers, each with its own handle, share the entries by size (the
  // largest first, each to the reader with less so far).
  if (total < (std::uint64_t(64) << 20) || n < 2 || std::thread::hardware_concurrency() < 2) {
    std::vector<zip_uint64_t> all(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    return read_through(za.get(), all);
  }
  std::vector<zip_uint64_t> order(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](zip_uint64_t a, zip_uint64_t b) { return expected[a].second > expected[b].second; });
  std::vector<zip_uint64_t> part[2];
  std::uint64_t load[2] = {0, 0};
  for (zip_uint64_t i : order) {
    // Sizes of 50, 40 and 30 MiB go to reader 0, reader 1 and reader 1 again, since 40 is less
    // than 50; the loads end at 50 and 70.
    int k = load[0] <= load[1] ? 0 : 1;
    part[k].push_back(i);
    load[k] += expected[i].second;
  }
  bool other_ok = false;
  std::thread other([&] {
    std::string w;
    // A libzip handle must not be used by two threads at once, hence a second one. The consistency
    // check was already done when the first was opened.
    ZipPtr zb = open_zip(path, ZIP_RDONLY, w);
    other_ok = zb && read_through(zb.get(), part[1]);
  });
  bool ok = read_through(za.get(), part[0]);
  // Joined even when the first half failed, since the thread uses locals of this function;
  // `other_ok` may be read only after this.
  other.join();
  return ok && other_ok;
}

ExtractResult extract_zip(const std::string& zip, const std::string& parent, const std::string& name,
                          const ByteProgress& progress) {
  std::string why;
  ZipPtr za = open_zip(zip, ZIP_RDONLY, why);
  if (!za) throw std::runtime_error("Cannot open the archive \"" + zip + "\": " + why);
  zip_int64_t n = zip_get_num_entries(za.get(), 0);
  if (n < 0) throw std::runtime_error("Cannot open the archive \"" + zip + "\": " + zip_strerror(za.get()));

  std::int64_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(n); ++i) {
    zip_stat_t st;
    if (zip_stat_index(za.get(), i, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
      total += static_cast<std::int64_t>(st.size);
  }
  // Keeps the total above zero for an archive of empty files or folders, so a caller can divide by
  // it.
  if (total <= 0) total = 1;
  std::int64_t done = 0;
  if (progress) progress(0, total);

  std::vector<std::string> stored = stored_names(zip, static_cast<std::uint64_t>(n));
  ExtractResult result;
  platform::SafeTree tree(parent, name);
  std::string buf(kReadBuffer, '\0');
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(n); ++i) {
    zip_stat_t st;
    if (zip_stat_index(za.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
      throw std::runtime_error("Cannot read entry " + std::to_string(i + 1) +
                               " of the archive: " + zip_strerror(za.get()));
    std::string raw = st.name;
    std::uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    // Called for skipped entries and folders as well. An unknown size counts as 0 here and is left
    // out of the total above, so both sums agree.
    auto step = [&] {
      done += static_cast<std::int64_t>(size);
      if (progress) progress(done, total);
    };
    bool executable = false;
    Kind kind = entry_kind(za.get(), i, raw, executable);
    // `stored` is empty when the directory could not be parsed; the index test then leaves the
    // decision to libzip's name.
    bool nul = i < stored.size() && stored[i].find('\0') != std::string::npos;
    auto parts = safe_entry_path(raw);
    if (!parts || nul || kind == Kind::Other) {
      ++result.skipped;
      step();
      continue;
    }
    std::string shown = joined(*parts);
    std::error_code ec;
    if (kind == Kind::Folder) {
      if (!tree.make_dirs(*parts, ec)) throw std::runtime_error("Cannot create \"" + shown + "\": " + ec.message());
      step();
      continue;
    }
    auto out = tree.create(*parts, executable, ec);
    if (!out) throw std::runtime_error("Cannot write \"" + shown + "\": " + ec.message());
    zip_file_t* zf = zip_fopen_index(za.get(), i, 0);
    if (!zf) throw std::runtime_error("Cannot read \"" + shown + "\" from the archive: " + zip_strerror(za.get()));
    zip_int64_t r;
    while ((r = zip_fread(zf, buf.data(), buf.size())) > 0) {
      if (!out->write_all(buf.data(), static_cast<std::size_t>(r), ec)) {
        zip_fclose(zf);
        throw std::runtime_error("Cannot write \"" + shown + "\": " + ec.message());
      }
    }
    if (r < 0) {
      // Message and code are taken before zip_fclose, which frees the reader they belong to.
      std::string msg = zip_file_strerror(zf);
      int code = zip_error_code_zip(zip_file_get_error(zf));
      zip_fclose(zf);
      msg = "Cannot read \"" + shown + "\" from the archive: " + msg;
      // These codes mean damaged data and become ZipCorrupt, which the update turns into its own
      // message; other read errors stay plain runtime errors.
      if (code == ZIP_ER_CRC || code == ZIP_ER_ZLIB || code == ZIP_ER_COMPRESSED_DATA || code == ZIP_ER_INCONS ||
          code == ZIP_ER_EOF)
        throw ZipCorrupt(msg);
      throw std::runtime_error(msg);
    }
    zip_fclose(zf);
    // The file is committed only after its data was read to the end without an error, which
    // includes libzip's CRC check.
    if (!out->commit(entry_mtime(za.get(), i, st), ec))
      throw std::runtime_error("Cannot write \"" + shown + "\": " + ec.message());
    ++result.files;
    step();
  }
  std::error_code ec;
  if (!tree.sync(ec)) throw std::runtime_error("Cannot write \"" + parent + "/" + name + "\": " + ec.message());
  return result;
}

}  // namespace vyr
