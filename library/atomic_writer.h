// Writing a file whose text is made while it is written.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/fileio.h"

namespace vyr {

namespace fs = std::filesystem;

// An atomic write (see atomic_write) for a text made while it is written:
// the pieces go to target + ".tmp" as they come, and `commit` flushes them to
// disk and puts the file in place. A writer dropped without a successful commit removes
// its temporary file and leaves the target untouched.
class AtomicWriter {
 public:
  explicit AtomicWriter(const fs::path& target);
  AtomicWriter(const AtomicWriter&) = delete;
  AtomicWriter& operator=(const AtomicWriter&) = delete;
  ~AtomicWriter();

  // False once any write has failed (the file could not be made, or a piece
  // could not be written); the commit then fails too.
  bool write(std::string_view piece);
  bool commit();
  // Removes the temporary file; the target stays as it was.
  void abandon();

 private:
  fs::path target_, tmp_;
  platform::File file_;
  std::error_code ec_;
  bool ok_ = false;
};

}  // namespace vyr
