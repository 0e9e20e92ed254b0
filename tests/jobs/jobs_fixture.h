// Shared helpers of the storage job tests: fake games on disk, snapshots of
// folder trees, the real zip tools as independent readers and writers.
#pragma once

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "library/discovery.h"
#include "library/store.h"
#include "platform/fileio.h"
#include "tests/support/fixture.h"

namespace vyr::test {

struct Snap {
  std::string content;  // a link's target for a link
  std::int64_t mtime = 0;
  bool link = false;
  bool operator==(const Snap&) const = default;
};
using Tree = std::map<std::string, Snap>;

// Every file and link below `dir` (relative "/" paths); folders appear as
// "name/" so that empty ones are seen too.
inline Tree snapshot(const fs::path& dir) {
  Tree t;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(dir, ec))) return t;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string rel = fs::relative(it->path(), dir).generic_string();
    auto st = it->symlink_status();
    Snap s;
    if (fs::is_symlink(st)) {
      s.link = true;
      s.content = fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(st)) {
      rel += "/";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      s.content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (auto st = platform::stat_file(it->path().string(), ec)) s.mtime = st->mtime;
      ec.clear();
    }
    t[rel] = std::move(s);
  }
  return t;
}

inline void set_mtime(const fs::path& p, std::int64_t t) {
  std::error_code ec;
  fs::last_write_time(p, std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{t}}), ec);
}

// Runs a shell command; its exit status and output (stdout and stderr).
struct Ran {
  int status = -1;
  std::string out;
};
inline Ran run(const std::string& cmd) {
  Ran r;
#ifdef _WIN32
  std::FILE* p = ::_popen((cmd + " 2>&1").c_str(), "r");
#else
  std::FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
#endif
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
#ifdef _WIN32
  r.status = ::_pclose(p);
#else
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
#endif
  return r;
}
inline std::string q(const fs::path& p) {
  std::string s = "'";
  for (char c : p.string()) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return s + "'";
}

// A zip written byte by byte, for archives no well-behaved tool would make:
// any entry name, any file mode. Entries are stored (not compressed).
struct RawEntry {
  std::string name;
  std::string data;
  std::uint32_t unix_mode = 0100644;  // 0 for an entry without a Unix mode
};
std::string raw_zip(const std::vector<RawEntry>& entries);

// The central directory of a small zip (no Zip64, no comment), as stored.
struct CentralEntry {
  std::string name;
  unsigned flags = 0, method = 0, made_by = 0;
  std::uint32_t external = 0;
  std::string extra;
};
std::vector<CentralEntry> central_entries(const std::string& zip_bytes);

class JobSandbox : public Sandbox {
 protected:
  json entry(const std::string& key) {
    json c = config();
    return c.contains(key) ? c[key] : json();
  }
  // The game of that key as discovery sees it now.
  std::shared_ptr<GameRecord> scan_game(const std::string& key) {
    for (auto& g : discover_games().first)
      if (g->key == key) return g;
    return nullptr;
  }
};

}  // namespace vyr::test
