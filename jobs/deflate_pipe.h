// Deflating a list of files on every core. Each file is cut into chunks that
// are compressed at the same time and joined into one standard deflate
// stream per file; every chunk is primed with the 32 KiB that precede it, so
// the result is nearly as small as a single pass. One thread reads the files
// in order, a few compress, and the caller takes the results in order; only
// a few chunks are ever in memory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

struct z_stream_s;

namespace vyr {

struct DeflatedChunk {
  std::string data;       // compressed bytes
  std::uint32_t crc = 0;  // CRC-32 of this chunk's input
  std::uint64_t in_size = 0;
  bool last = false;      // the file's last chunk
  std::error_code error;  // the file could not be opened or read (no data then)
};

class DeflatePipe {
 public:
  // `threads` 0 means one per core.
  DeflatePipe(std::vector<std::string> paths, int level, unsigned threads = 0,
              std::size_t chunk_size = std::size_t(1) << 20);
  ~DeflatePipe();
  DeflatePipe(const DeflatePipe&) = delete;
  DeflatePipe& operator=(const DeflatePipe&) = delete;

  // The next chunk of file `index`. Files are taken in order, each up to its
  // last chunk (or its error).
  DeflatedChunk next(std::size_t index);
  // Hands a chunk's buffer back once its bytes are used, for the next chunk:
  // reusing the same few buffers keeps the memory flat (fresh megabyte
  // buffers from several threads fragment the heap).
  void give_back(std::string&& buf);

 private:
  struct Job;
  void read_all();
  void compress_loop();
  bool push(std::shared_ptr<Job> job);
  std::string take_buffer();
  bool deflate_chunk(::z_stream_s& zs, Job& job);

  std::vector<std::string> paths_;
  int level_;
  std::size_t chunk_size_;
  std::size_t max_in_flight_;

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Job>> todo_;    // waiting for a compressor
  std::deque<std::shared_ptr<Job>> issued_;  // every chunk not yet taken, in order
  std::vector<std::string> spare_;           // buffers to reuse
  std::string zero_chunk_;                   // a chunk of zeros after zeros, compressed
  std::uint32_t zero_crc_ = 0;
  bool stop_ = false;

  std::thread reader_;
  std::vector<std::thread> workers_;
};

// CRC-32 of two pieces joined, from the CRC of each and the second's length.
std::uint32_t crc32_join(std::uint32_t first, std::uint32_t second, std::uint64_t second_size);

}  // namespace vyr
