#include "jobs/deflate_pipe.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/fileio.h"

namespace vyr {

static constexpr std::size_t kWindow = 32768;  // what deflate can refer back to

struct DeflatePipe::Job {
  std::size_t file = 0;
  std::string input;
  std::string dict;  // the input just before this chunk
  bool last = false;
  bool done = false;
  DeflatedChunk out;
};

std::uint32_t crc32_join(std::uint32_t first, std::uint32_t second, std::uint64_t second_size) {
  // zlib takes the length as z_off_t, 32 bits wide on Windows. Moving a CRC
  // past n bytes composes, so a longer length is applied in steps.
  constexpr auto kStep = static_cast<std::uint64_t>(std::numeric_limits<z_off_t>::max());
  uLong crc = first;
  for (; second_size > kStep; second_size -= kStep) crc = crc32_combine(crc, 0, static_cast<z_off_t>(kStep));
  return static_cast<std::uint32_t>(crc32_combine(crc, second, static_cast<z_off_t>(second_size)));
}

DeflatePipe::DeflatePipe(std::vector<std::string> paths, int level, unsigned threads, std::size_t chunk_size)
    : paths_(std::move(paths)), level_(level), chunk_size_(std::max<std::size_t>(chunk_size, kWindow)) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = std::min(threads, 8u);
  // Enough to keep every compressor busy while the writer takes the oldest.
  max_in_flight_ = 2 * threads + 2;
  reader_ = std::thread([this] { read_all(); });
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { compress_loop(); });
}

DeflatePipe::~DeflatePipe() {
  {
    std::lock_guard lk(m_);
    stop_ = true;
  }
  cv_.notify_all();
  reader_.join();
  for (auto& w : workers_) w.join();
}

std::string DeflatePipe::take_buffer() {
  std::lock_guard lk(m_);
  if (spare_.empty()) return {};
  std::string b = std::move(spare_.back());
  spare_.pop_back();
  return b;
}

void DeflatePipe::give_back(std::string&& buf) {
  if (buf.capacity() < kWindow) return;
  std::lock_guard lk(m_);
  // Every buffer in use is an input, an output or a look-back window of a
  // chunk in flight; more than that is never needed again.
  if (spare_.size() < 3 * max_in_flight_ + 4) spare_.push_back(std::move(buf));
}

bool DeflatePipe::push(std::shared_ptr<Job> job) {
  std::unique_lock lk(m_);
  cv_.wait(lk, [&] { return stop_ || issued_.size() < max_in_flight_; });
  if (stop_) return false;
  issued_.push_back(job);
  if (job->done)
    cv_.notify_all();  // an error: nothing to compress
  else
    todo_.push_back(std::move(job));
  cv_.notify_all();
  return true;
}

void DeflatePipe::read_all() {
  auto failed = [&](std::size_t file, std::error_code ec) {
    auto job = std::make_shared<Job>();
    job->file = file;
    job->done = job->last = job->out.last = true;
    job->out.error = ec;
    return push(std::move(job));
  };
  auto read_chunk = [&](platform::File& f, std::string& buf, std::error_code& ec) {
    buf.resize(chunk_size_);
    buf.resize(f.read(buf.data(), buf.size(), ec));
  };
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    std::error_code ec;
    platform::File f = platform::File::open_read(paths_[i], ec);
    if (ec) {
      if (!failed(i, ec)) return;
      continue;
    }
    std::string cur = take_buffer(), next = take_buffer(), dict;
    read_chunk(f, cur, ec);
    if (ec) {
      if (!failed(i, ec)) return;
      continue;
    }
    // One chunk of look-ahead tells whether the current one is the last.
    while (true) {
      bool at_end = cur.size() < chunk_size_;
      if (!at_end) {
        read_chunk(f, next, ec);
        at_end = !ec && next.empty();
      }
      auto job = std::make_shared<Job>();
      job->file = i;
      job->input = std::move(cur);
      job->dict = take_buffer();
      job->dict.assign(dict);
      job->last = at_end;
      if (job->input.size() >= kWindow)
        dict.assign(job->input, job->input.size() - kWindow, kWindow);
      else
        dict.clear();
      if (!push(std::move(job))) return;
      if (ec) {
        if (!failed(i, ec)) return;
        break;
      }
      if (at_end) break;
      cur = std::move(next);
      next = take_buffer();
    }
    give_back(std::move(cur));
    give_back(std::move(next));
  }
}

namespace {
bool all_zero(const std::string& s) {
  return !s.empty() && s[0] == 0 && std::memcmp(s.data(), s.data() + 1, s.size() - 1) == 0;
}
}  // namespace

bool DeflatePipe::deflate_chunk(z_stream_s& zs, Job& job) {
  if (deflateReset(&zs) != Z_OK) return false;
  if (!job.dict.empty() && deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(job.dict.data()),
                                                static_cast<uInt>(job.dict.size())) != Z_OK)
    return false;
  // A chunk that is not the file's last ends on a byte boundary (a sync
  // flush), so the next chunk's output can simply follow it.
  std::string& data = job.out.data;
  data = take_buffer();
  data.resize(deflateBound(&zs, static_cast<uLong>(job.input.size())) + 64);
  zs.next_in = reinterpret_cast<Bytef*>(job.input.data());
  zs.avail_in = static_cast<uInt>(job.input.size());
  zs.next_out = reinterpret_cast<Bytef*>(data.data());
  zs.avail_out = static_cast<uInt>(data.size());
  int r = deflate(&zs, job.last ? Z_FINISH : Z_SYNC_FLUSH);
  bool ok = job.last ? r == Z_STREAM_END : (r == Z_OK && zs.avail_out > 0);
  data.resize(data.size() - zs.avail_out);
  return ok;
}

void DeflatePipe::compress_loop() {
  z_stream zs{};
  bool ready = deflateInit2(&zs, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  while (true) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lk(m_);
      cv_.wait(lk, [&] { return stop_ || !todo_.empty(); });
      if (stop_) break;
      job = std::move(todo_.front());
      todo_.pop_front();
    }
    DeflatedChunk& out = job->out;
    out.in_size = job->input.size();
    out.last = job->last;
    // A run of zeros (a preallocated or padded file) gives the same chunk
    // over and over: it is compressed once and copied after that, the same
    // bytes since deflate always gives the same output for the same input.
    bool zero_run = !job->last && job->input.size() == chunk_size_ && job->dict.size() == kWindow &&
                    all_zero(job->input) && all_zero(job->dict);
    bool cached = false;
    if (zero_run) {
      out.data = take_buffer();
      std::lock_guard lk(m_);
      if (!zero_chunk_.empty()) {
        out.data.assign(zero_chunk_);
        out.crc = zero_crc_;
        cached = true;
      }
    }
    if (!cached) {
      out.crc = static_cast<std::uint32_t>(
          crc32(0, reinterpret_cast<const Bytef*>(job->input.data()), static_cast<uInt>(job->input.size())));
      if (!(ready && deflate_chunk(zs, *job))) {
        out.data.clear();
        out.error = std::make_error_code(std::errc::not_enough_memory);
      } else if (zero_run) {
        std::lock_guard lk(m_);
        zero_chunk_ = out.data;
        zero_crc_ = out.crc;
      }
    }
    give_back(std::move(job->input));
    give_back(std::move(job->dict));
    {
      std::lock_guard lk(m_);
      job->done = true;
    }
    cv_.notify_all();
  }
  if (ready) deflateEnd(&zs);
}

DeflatedChunk DeflatePipe::next(std::size_t index) {
  std::unique_lock lk(m_);
  cv_.wait(lk, [&] { return stop_ || (!issued_.empty() && issued_.front()->done); });
  if (stop_ || issued_.front()->file != index) {
    DeflatedChunk bad;
    bad.last = true;
    bad.error = std::make_error_code(std::errc::invalid_argument);
    return bad;
  }
  auto job = std::move(issued_.front());
  issued_.pop_front();
  lk.unlock();
  cv_.notify_all();
  return std::move(job->out);
}

}  // namespace vyr
