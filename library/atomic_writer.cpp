/*
 * Streams pieces into a sibling temporary file and swaps it over the target on commit; `ok_`
 * carries the first failure forward, so later writes are skipped.
 */
#include "library/atomic_writer.h"

#include "platform/u8path.h"

namespace vyr {

AtomicWriter::AtomicWriter(const fs::path& target) : target_(target), tmp_(target) {
  tmp_ += ".tmp";
  file_ = platform::File::create(platform::u8string(tmp_), ec_);
  ok_ = file_.is_open();
}

AtomicWriter::~AtomicWriter() {
  if (file_.is_open()) abandon();
}

bool AtomicWriter::write(std::string_view piece) {
  if (ok_) ok_ = file_.write_all(piece.data(), piece.size(), ec_);
  return ok_;
}

bool AtomicWriter::commit() {
  if (!file_.is_open()) return false;
  // Syncing and closing come before the replacement, so the target's name is not given to a file
  // whose bytes may still be unwritten.
  if (!ok_ || !file_.sync(ec_) || !file_.close(ec_) ||
      !platform::replace_file(platform::u8string(tmp_), platform::u8string(target_), ec_)) {
    abandon();
    return false;
  }
  return true;
}

void AtomicWriter::abandon() {
  std::error_code ignored;
  if (file_.is_open()) file_.close(ignored);
  ok_ = false;
  fs::remove(tmp_, ignored);
}

}  // namespace vyr
