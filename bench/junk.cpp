// The library-wide junk scan (GET /junkscanall) on synthetic libraries,
// against the least work that could give its answer: a bare walk that lists
// every folder of the same games with readdir() and nothing else. Caches are
// warm: every contestant runs once first.
//
//   bench_junk [N ...]        (default: 2000 20000)
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/handler.h"
#include "api/storage_routes.h"
#include "bench/best_of.h"
#include "bench/synth_library.h"
#include "library/discovery.h"
#include "library/paths.h"
#include "library/store.h"

namespace {

namespace fs = std::filesystem;
using namespace vyr;

long g_folders = 0;

void bare_walk(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  ++g_folders;
  std::vector<std::string> subs;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2]))) continue;
    if (e->d_type == DT_DIR) subs.push_back(dir + "/" + e->d_name);
  }
  closedir(d);
  for (const auto& s : subs) bare_walk(s);
}

// Junk in one game of three, the way real folders collect it: logs, a crash
// dump, an engine cache, runtime installers, and a save folder that must not
// be looked into.
void add_junk(const std::vector<std::string>& folders, bench::SynthStats& st) {
  for (size_t i = 0; i < folders.size(); i += 3) {
    fs::path g = folders[i];
    bench::put(g / "log.txt", 2000 + i % 700, st);
    bench::put(g / "traceback.txt", 300, st);
    fs::create_directories(g / "cache" / "shaders");
    bench::put(g / "cache" / "a.bin", 40000, st);
    bench::put(g / "cache" / "shaders" / "b.bin", 9000, st);
    if (i % 2 == 0) bench::put(g / "vc_redist.x64.exe", 14000, st);
    fs::create_directories(g / "game" / "saves");
    bench::put(g / "game" / "saves" / "1-1-LT1.save", 5000, st);
  }
}

void run(int n) {
  fs::path root = fs::temp_directory_path() / ("vyr-bench-junk-" + std::to_string(n) + "-" + std::to_string(getpid()));
  std::error_code ec;
  fs::remove_all(root, ec);
  bench::SynthStats st = bench::make_library(root, n);
  init_paths(root);
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG = json::object();
    mark_config_changed();
  }
  auto [games, shots] = discover_games();
  std::vector<std::string> folders;
  for (const auto& g : games)
    if (!g->archived) folders.push_back(g->folder);
  add_junk(folders, st);
  HANDLER.publish(std::move(games), std::move(shots));
  g_folders = 0;
  for (const auto& f : folders) bare_walk(f);
  std::printf("\nN = %d: %zu installed games, %ld files, %ld folders\n", n, folders.size(), st.files, g_folders);

  Request req;
  req.method = "GET";
  req.path = "/junkscanall";
  Reply reply;
  auto t = bench::best_of(7, {[&] {
                         for (const auto& f : folders) bare_walk(f);
                       },
                       [&] { reply = route_junkscanall(HANDLER, req); }});
  json body = json::parse(reply.body);
  std::printf("  junk found: %lld bytes in %zu games\n", body["total"].get<long long>(), body["games"].size());
  std::printf("  %-22s %10s %10s\n", "", "wall ms", "cpu ms");
  std::printf("  %-22s %10.1f %10.1f\n", "bare walk (readdir)", t[0].wall * 1e3, t[0].cpu * 1e3);
  std::printf("  %-22s %10.1f %10.1f\n", "/junkscanall", t[1].wall * 1e3, t[1].cpu * 1e3);
  std::printf("  /junkscanall / bare walk: %.2f wall, %.2f cpu\n", t[1].wall / t[0].wall, t[1].cpu / t[0].cpu);
  fs::remove_all(root, ec);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {2000, 20000};
  for (int n : sizes)
    if (n > 0) run(n);
  return 0;
}
