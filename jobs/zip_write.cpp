// The zip container comes from libzip; the file data is compressed ahead on
// every core (DeflatePipe) and handed to libzip as ready deflate data, which
// it copies into the archive without compressing again.
#include "jobs/zip_write.h"

#include <zip.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "jobs/deflate_pipe.h"
#include "library/text.h"
#include "platform/fileio.h"

namespace vyr {

namespace {

constexpr std::uint64_t kUnsure32 = 4'000'000'000ull;  // sizes near the 32-bit limit get Zip64 up front
constexpr std::uint64_t kWritebackStep = 16u << 20;

struct Writer {
  const std::vector<ZipInput>& files;
  const ZipWriteHooks& hooks;
  DeflatePipe pipe;
  bool cancelled = false;
  std::string failure;  // the first failure, for the user
};

// The archive file itself: written in large blocks, flushed to disk on
// commit, removed on rollback.
struct Sink {
  std::string path;
  platform::File file;
  std::string buf;  // bytes at [buf_at, buf_at + buf.size())
  std::uint64_t buf_at = 0;
  std::uint64_t end = 0;  // the file's length so far
  zip_error_t error;
  std::string* failure;
  std::uint64_t unflushed = 0;  // written since the last writeback was started

  bool fail(const std::error_code& ec, int ze) {
    if (failure->empty()) *failure = "Cannot write \"" + path + "\": " + ec.message();
    zip_error_set(&error, ze, ec.value());
    return false;
  }
  bool write(const char* p, std::size_t n) {
    std::error_code ec;
    if (!file.write_all(p, n, ec)) return fail(ec, ZIP_ER_WRITE);
    buf_at += n;
    // The archive goes to the disk while it is written, so the flush that
    // makes it durable at the end has little left to do.
    if ((unflushed += n) >= kWritebackStep) {
      file.start_writeback();
      unflushed = 0;
    }
    return true;
  }
  bool flush() {
    if (buf.empty()) return true;
    if (!write(buf.data(), buf.size())) return false;
    buf.clear();
    return true;
  }
};

constexpr std::size_t kSinkBuffer = std::size_t(1) << 20;

zip_int64_t sink_cb(void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<Sink*>(ud);
  std::error_code ec;
  switch (cmd) {
    case ZIP_SOURCE_BEGIN_WRITE:
      s->file = platform::File::create(s->path, ec);
      if (ec) {
        s->fail(ec, ZIP_ER_OPEN);
        return -1;
      }
      s->buf.clear();
      s->buf_at = s->end = 0;
      return 0;
    case ZIP_SOURCE_WRITE: {
      const char* p = static_cast<const char*>(data);
      if (s->buf.size() + len > kSinkBuffer && !s->flush()) return -1;
      if (len >= kSinkBuffer) {
        if (!s->write(p, len)) return -1;
      } else {
        s->buf.append(p, len);
      }
      s->end = std::max(s->end, s->buf_at + s->buf.size());
      return static_cast<zip_int64_t>(len);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
      auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &s->error);
      if (!args || !s->flush()) return -1;
      std::int64_t base = args->whence == SEEK_SET   ? 0
                          : args->whence == SEEK_END ? static_cast<std::int64_t>(s->end)
                                                     : static_cast<std::int64_t>(s->buf_at);
      std::int64_t to = base + args->offset;
      if (to < 0) {
        zip_error_set(&s->error, ZIP_ER_INVAL, 0);
        return -1;
      }
      if (!s->file.seek(static_cast<std::uint64_t>(to), ec)) {
        s->fail(ec, ZIP_ER_SEEK);
        return -1;
      }
      s->buf_at = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(s->buf_at + s->buf.size());
    case ZIP_SOURCE_COMMIT_WRITE:
      // Durable before anything relies on it.
      if (!s->flush()) return -1;
      if (!s->file.sync(ec) || !s->file.close(ec)) {
        s->fail(ec, ZIP_ER_WRITE);
        return -1;
      }
      return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
      s->file.close(ec);
      std::filesystem::remove(s->path, ec);
      return 0;
    case ZIP_SOURCE_STAT:
      // Always a new archive: nothing to read back through this source.
      zip_error_set(&s->error, ZIP_ER_READ, ENOENT);
      return -1;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      s->file.close(ec);
      zip_error_fini(&s->error);
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                            ZIP_SOURCE_REMOVE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_SEEK_WRITE,
                                            ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_WRITE, -1);
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// One listed file as ready deflate data.
struct Entry {
  Writer* w;
  std::size_t index;
  DeflatedChunk chunk;
  std::size_t pos = 0;
  bool started = false, finished = false;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  zip_error_t error;
};

zip_int64_t entry_cb(void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* e = static_cast<Entry*>(ud);
  Writer& w = *e->w;
  const ZipInput& in = w.files[e->index];
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      // Between files: the one before is complete, this one not begun.
      if (!e->started && w.hooks.cancelled && w.hooks.cancelled()) {
        w.cancelled = true;
        zip_error_set(&e->error, ZIP_ER_CANCELLED, 0);
        return -1;
      }
      e->started = true;
      return 0;
    case ZIP_SOURCE_READ: {
      auto* out = static_cast<char*>(data);
      zip_uint64_t got = 0;
      while (got < len) {
        if (e->pos == e->chunk.data.size()) {
          if (e->finished) break;
          w.pipe.give_back(std::move(e->chunk.data));
          e->chunk = w.pipe.next(e->index);
          e->pos = 0;
          if (e->chunk.error) {
            if (w.failure.empty()) w.failure = "Cannot read \"" + in.name + "\": " + e->chunk.error.message();
            zip_error_set(&e->error, ZIP_ER_READ, e->chunk.error.value());
            return -1;
          }
          e->crc = e->size == 0 ? e->chunk.crc : crc32_join(e->crc, e->chunk.crc, e->chunk.in_size);
          e->size += e->chunk.in_size;
          e->finished = e->chunk.last;
          continue;
        }
        std::size_t n = std::min<std::size_t>(len - got, e->chunk.data.size() - e->pos);
        std::memcpy(out + got, e->chunk.data.data() + e->pos, n);
        e->pos += n;
        got += n;
      }
      return static_cast<zip_int64_t>(got);
    }
    case ZIP_SOURCE_CLOSE: {
      bool whole = e->finished && e->pos == e->chunk.data.size();
      // libzip keeps every source until the archive is closed: the data
      // must not stay with it.
      w.pipe.give_back(std::move(e->chunk.data));
      e->chunk.data = std::string();
      if (whole && w.hooks.file_done) w.hooks.file_done(e->index);
      return 0;
    }
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &e->error);
      if (!st) return -1;
      zip_stat_init(st);
      st->valid = ZIP_STAT_COMP_METHOD | ZIP_STAT_MTIME;
      st->comp_method = ZIP_CM_DEFLATE;
      st->mtime = static_cast<time_t>(in.mtime);
      if (e->finished) {
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_CRC;
        st->size = e->size;
        st->crc = e->crc;
      } else if (in.size < kUnsure32) {
        // An unknown size makes the entry Zip64 from the start, which a
        // file that may end up beyond 4 GiB needs.
        st->valid |= ZIP_STAT_SIZE;
        st->size = in.size;
      }
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&e->error, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&e->error);
      delete e;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&e->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// The "UT" extra field: the modification time to the second, in UTC, which
// the zip date fields (local time, two-second steps, from 1980) cannot hold.
std::string unix_time_field(std::int64_t mtime) {
  std::string f(5, '\0');
  f[0] = 1;  // modification time present
  auto t = static_cast<std::uint32_t>(mtime);
  for (int i = 0; i < 4; ++i) f[1 + i] = static_cast<char>((t >> (8 * i)) & 0xff);
  return f;
}

[[noreturn]] void fail_zip(zip_t* za, Writer& w, const std::string& out) {
  std::string msg = !w.failure.empty() ? w.failure : "Cannot write \"" + out + "\": " + zip_strerror(za);
  zip_discard(za);
  std::error_code ec;
  std::filesystem::remove(out, ec);
  throw std::runtime_error(msg);
}

// An archive without entries is just the end record; libzip would rather
// write no file at all.
void write_empty_zip(const std::string& out) {
  static const char eocd[22] = {'P', 'K', 5, 6};
  std::error_code ec;
  platform::File f = platform::File::create(out, ec);
  if (!ec) f.write_all(eocd, sizeof eocd, ec);
  if (!ec) f.sync(ec);
  if (!ec) f.close(ec);
  if (ec) {
    std::filesystem::remove(out, ec);
    throw std::runtime_error("Cannot write \"" + out + "\": " + ec.message());
  }
}

}  // namespace

bool write_zip(const std::string& out, const std::vector<ZipInput>& files, const ZipWriteHooks& hooks) {
  if (files.empty()) {
    if (hooks.cancelled && hooks.cancelled()) return false;
    write_empty_zip(out);
    return true;
  }
  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const auto& f : files) paths.push_back(f.path);
  Writer w{files, hooks, DeflatePipe(std::move(paths), 6), false, {}};

  auto* sink = new Sink{out, {}, {}, 0, 0, {}, &w.failure};
  zip_error_init(&sink->error);
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_function_create(sink_cb, sink, &err);
  if (!src) {
    delete sink;
    zip_error_fini(&err);
    throw std::runtime_error("Cannot write \"" + out + "\": out of memory");
  }
  zip_t* za = zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) {
    std::string msg = zip_error_strerror(&err);
    zip_source_free(src);
    zip_error_fini(&err);
    throw std::runtime_error("Cannot write \"" + out + "\": " + msg);
  }
  zip_error_fini(&err);

  for (std::size_t i = 0; i < files.size(); ++i) {
    const ZipInput& f = files[i];
    auto* e = new Entry{&w, i, {}, 0, false, false, 0, 0, {}};
    zip_error_init(&e->error);
    zip_source_t* es = zip_source_function(za, entry_cb, e);
    if (!es) {
      zip_error_fini(&e->error);
      delete e;
      fail_zip(za, w, out);
    }
    // Names that are not plain ASCII go in as UTF-8 and are flagged so; a
    // name that is not even valid UTF-8 is kept byte for byte.
    zip_flags_t enc = utf8_valid(f.name) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_RAW;
    zip_int64_t idx = zip_file_add(za, f.name.c_str(), es, enc);
    if (idx < 0) {
      zip_source_free(es);
      fail_zip(za, w, out);
    }
    auto ui = static_cast<zip_uint64_t>(idx);
    std::uint32_t mode = 0100000u | (f.executable ? 0755u : 0644u);  // a regular file
    zip_file_set_external_attributes(za, ui, 0, ZIP_OPSYS_UNIX, mode << 16);
    if (f.mtime >= 0 && f.mtime <= 0x7fffffff) {
      std::string ut = unix_time_field(f.mtime);
      zip_file_extra_field_set(za, ui, 0x5455, ZIP_EXTRA_FIELD_NEW, reinterpret_cast<const zip_uint8_t*>(ut.data()),
                               static_cast<zip_uint16_t>(ut.size()), ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
    }
  }
  if (zip_close(za) != 0) {
    if (w.cancelled) {
      zip_discard(za);
      std::error_code ec;
      std::filesystem::remove(out, ec);
      return false;
    }
    fail_zip(za, w, out);
  }
  return true;
}

}  // namespace vyr
