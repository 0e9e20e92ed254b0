// Discovery and folder sizes on synthetic libraries, against the least work
// that could give the same answers: a bare walk reading the same directory
// listings, and du -sb. Caches are warm: every contestant runs once first.
//
//   bench_discovery [options] [N ...]        (default: 2000 20000)
//     --walk        only the walk rows (no du -sb / folder_size, the slow part)
//     --dir=PATH    build the library in PATH and keep it; a later run with the
//                   same PATH and N reuses it (before/after runs of two builds)
//     --passes=K    only K discovery passes, nothing else: for a profiler
//     --threads=T   those passes walk with T threads (default: as the program)
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/best_of.h"
#include "bench/synth_library.h"
#include "library/analysis.h"
#include "library/discovery.h"
#include "library/paths.h"
#include "library/store.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using namespace vyr;

using bench::best_of;
using bench::seconds;
using bench::Times;

// --- The bare walk: readdir() only, the same folders discovery lists. ---

struct Ent {
  std::string name;
  unsigned char type;
};

long g_listings = 0;

std::vector<Ent> list(const std::string& dir) {
  std::vector<Ent> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  ++g_listings;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2]))) continue;
    out.push_back({e->d_name, e->d_type});
  }
  closedir(d);
  return out;
}

bool lower_ends(const std::string& s, const char* suf) {
  size_t n = strlen(suf);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suf[i]) return false;
  return true;
}

void bare_walk(const std::string& dir, int depth) {
  auto ents = list(dir);
  bool exe = false, renpy = false, game = false;
  for (const auto& e : ents) {
    if (e.type == DT_REG && lower_ends(e.name, ".exe")) exe = true;
    if (lower_ends(e.name, ".rpa") || (e.type == DT_DIR && e.name == "renpy")) renpy = true;
    if (e.type == DT_DIR && e.name == "game") game = true;
  }
  if (exe) {
    if (!renpy && game) list(dir + "/game");  // the engine test looks inside
    return;
  }
  if (depth == 0) return;
  for (const auto& e : ents)
    if (e.type == DT_DIR && e.name[0] != '.') bare_walk(dir + "/" + e.name, depth - 1);
}

void bare_library(const std::string& root) {
  for (const auto& e : list(root))
    if (e.type == DT_DIR && e.name[0] != '.' && e.name[0] != '_') bare_walk(root + "/" + e.name, 3);
  list(root);  // the orphan archive scan
}

// The same with std::filesystem, the listing primitive discovery uses.
void fs_walk(const fs::path& dir, int depth) {
  std::error_code ec;
  std::vector<fs::directory_entry> ents;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ents.push_back(*it);
  bool exe = false, renpy = false, game = false;
  for (const auto& e : ents) {
    std::string n = e.path().filename().string();
    if (lower_ends(n, ".exe") && e.is_regular_file(ec)) exe = true;
    if (lower_ends(n, ".rpa") || (n == "renpy" && e.is_directory(ec))) renpy = true;
    if (n == "game" && e.is_directory(ec)) game = true;
  }
  if (exe) {
    if (!renpy && game)
      for (fs::directory_iterator it(dir / "game", ec), end; !ec && it != end; it.increment(ec)) {
      }
    return;
  }
  if (depth == 0) return;
  for (const auto& e : ents)
    if (e.is_directory(ec) && e.path().filename().string()[0] != '.') fs_walk(e.path(), depth - 1);
}

void fs_library(const fs::path& root) {
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string n = it->path().filename().string();
    if (it->is_directory(ec) && n[0] != '.' && n[0] != '_') fs_walk(it->path(), 3);
  }
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
  }
}

std::int64_t du_sb(const std::string& dir) {
  std::string cmd = "du -sb '" + dir + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  long long n = -1;
  if (fscanf(p, "%lld", &n) != 1) n = -1;
  pclose(p);
  return n;
}

struct Options {
  bool walk_only = false;
  std::string dir;  // kept library folder, "" for a temporary one
  int passes = 0;   // > 0: discovery passes only
  unsigned threads = 0;  // for those passes: as discover_games() takes it
};

// The library for `n` games: made afresh, or the one a previous run left in
// the kept folder (a marker file says it was finished, for that `n`).
fs::path library(const Options& o, int n) {
  std::error_code ec;
  fs::path root = o.dir.empty()
                      ? fs::temp_directory_path() / ("vyr-bench-" + std::to_string(n) + "-" + std::to_string(getpid()))
                      : fs::path(o.dir) / ("lib-" + std::to_string(n));
  fs::path marker = root / "_Tools" / "made";
  if (!o.dir.empty() && fs::exists(marker, ec)) {
    std::printf("\nN = %d: reusing %s\n", n, root.c_str());
    return root;
  }
  fs::remove_all(root, ec);
  bench::SynthStats st;
  double gen = seconds([&] { st = bench::make_library(root, n); });
  std::ofstream(marker) << n;
  std::printf("\nN = %d: %d games (%d finished), %d archives, %ld files, generated in %.1f s\n", n, st.games,
              st.finished, st.archives, st.files, gen);
  return root;
}

void run(const Options& o, int n) {
  fs::path root = library(o, n);
  std::error_code ec;

  init_paths(root);
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG = json::object();
    mark_config_changed();
  }
  if (o.passes > 0) {
    size_t found = 0;
    double cpu0 = bench::process_cpu();
    for (int i = 0; i < o.passes; ++i) found = discover_games(o.threads).first.size();
    std::printf("  %d discovery passes: %zu records, %.1f ms cpu per pass (all threads)\n", o.passes, found,
                (bench::process_cpu() - cpu0) * 1e3 / o.passes);
    if (o.dir.empty()) fs::remove_all(root, ec);
    return;
  }
  size_t found = 0;
  double first = seconds([&] { found = discover_games().first.size(); });  // adopts the archives, saves once
  g_listings = 0;
  bare_library(root.string());
  std::printf("  first discovery: %zu records in %.3f s; the walk reads %ld listings\n", found, first, g_listings);

  const int runs = 9;
  auto t = best_of(runs, {[&] { bare_library(root.string()); }, [&] { fs_library(root); }, [&] { discover_games(); },
                          [&] { discover_games(1); }});
  // Discovery may share its walk out among threads: its CPU is counted over
  // all of them, which for the single-threaded contestants is the same.
  std::printf("  %-30s %10s %10s\n", "", "wall ms", "cpu ms");
  auto row = [](const char* what, const Times& x) {
    std::printf("  %-30s %10.1f %10.1f\n", what, x.wall * 1e3, x.all_cpu * 1e3);
  };
  row("bare walk (readdir)", t[0]);
  row("bare walk (std::filesystem)", t[1]);
  row("discover_games", t[2]);
  row("discover_games, one thread", t[3]);
  std::printf("  discovery / bare walk: %.2f wall, %.2f cpu (readdir); %.2f wall, %.2f cpu (std::filesystem)\n",
              t[2].wall / t[0].wall, t[2].all_cpu / t[0].all_cpu, t[2].wall / t[1].wall, t[2].all_cpu / t[1].all_cpu);
  std::printf("  on one thread: %.2f wall, %.2f cpu (readdir)\n", t[3].wall / t[0].wall, t[3].all_cpu / t[0].all_cpu);
  if (o.walk_only) {
    if (o.dir.empty()) fs::remove_all(root, ec);
    return;
  }

  std::int64_t ours = 0, du = 0;
  // du runs in a child process, so only its wall time is comparable.
  auto ts = best_of(5, {[&] { du = du_sb(root.string()); }, [&] { ours = folder_size(root.string()); }});
  std::printf("  du -sb %10.1f ms (%lld bytes; it counts folders and links too)\n", ts[0].wall * 1e3,
              static_cast<long long>(du));
  std::printf("  folder_size %5.1f ms (%lld bytes)   ratio %.2f wall\n", ts[1].wall * 1e3, static_cast<long long>(ours),
              ts[1].wall / ts[0].wall);

  if (o.dir.empty()) fs::remove_all(root, ec);
}

}  // namespace

int main(int argc, char** argv) {
  platform::tune_allocator();  // as the program runs
  Options o;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--walk") o.walk_only = true;
    else if (a.rfind("--dir=", 0) == 0) o.dir = a.substr(6);
    else if (a.rfind("--passes=", 0) == 0) o.passes = std::atoi(a.c_str() + 9);
    else if (a.rfind("--threads=", 0) == 0) o.threads = static_cast<unsigned>(std::atoi(a.c_str() + 10));
    else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    } else sizes.push_back(std::atoi(a.c_str()));
  }
  if (sizes.empty()) sizes = {2000, 20000};
  for (int n : sizes)
    if (n > 0) run(o, n);
  return 0;
}
