// The journal of edits beside a large config file. Rewriting a config of
// many megabytes for every edit costs tens of milliseconds of writing and
// flushing; instead an edit appends the texts of the entries it changed to
// this file and flushes only those. A full save of the config folds the
// journal in and removes it; after a crash, loading replays it.
//
// The file: a header line tying it to the config file it extends (that
// file's size and modification time when the journal was started), then
// batches. A batch is a line "batch <bytes> <crc32>" and that many bytes of
// steps, each "set <n>\n" + a member's text + "\n" or "remove <n>\n" + a
// key + "\n". A batch counts only once all its bytes are there and their
// checksum matches, so a batch torn by a crash is ignored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "library/config_text.h"
#include "library/json.h"
#include "platform/fileio.h"

namespace vyr {

namespace fs = std::filesystem;

// What ties a journal to its config file ("<size> <mtime>"); empty when the
// file cannot be looked at.
std::string config_file_tie(const fs::path& config);

// One batch as it is appended.
std::string journal_batch(const std::vector<ConfigChange>& changes);

// The journal being written: opened by its first batch, closed by a full save.
class JournalWriter {
 public:
  bool is_open() const { return file_.is_open(); }
  std::uint64_t size() const { return size_; }
  // Appends one batch and flushes it; the first one makes the file, tied to
  // the config file at `config`, and flushes its folder so the file itself
  // survives a crash. False when anything failed: the journal must not be
  // appended to any more (its end may hold a part of the batch).
  bool append(const fs::path& path, const fs::path& config, const std::vector<ConfigChange>& changes);
  void close();

 private:
  platform::File file_;
  std::uint64_t size_ = 0;
};

enum class JournalFate {
  replayed,  // every batch applied (a torn last one ignored)
  foreign,   // made for another config file, or the config did not load: nothing applied
  broken,    // unreadable from some point on: the batches before it applied
};
// Applies the batches of a journal's `bytes` to `config`, read from a config
// file whose tie is `tie`.
JournalFate replay_journal(std::string_view bytes, std::string_view tie, json& config);

}  // namespace vyr
