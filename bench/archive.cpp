// Archiving and restoring a generated game folder of about 1 GB, side by side
// with Info-ZIP on the same folder: `zip -6 -r -q` against archiving (which
// includes reading the archive back and flushing it to disk) and `unzip -q`
// against restoring (which includes flushing the files to disk). Since the
// program's jobs flush and the tools do not, the tools are also timed with a
// `sync` after them. Caches are warm: the folder was just written. The
// resident memory of this process is sampled while archiving.
//
//   bench_archive [work-folder] [rounds]   (default: /tmp/vyr-bench-archive 2)
//
// The folder holds: one 720 MB video and three 40 MB audio files that do not
// compress, 2,000 scripts (20-60 KB of text) and 1,000 images (30-100 KB, half
// of it compressible).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/best_of.h"
#include "jobs/archive.h"
#include "library/paths.h"
#include "library/store.h"

namespace {

namespace fs = std::filesystem;
using namespace vyr;

struct Cost {
  double wall = 0, cpu = 0;  // cpu: user + system of this process and its children
};

double cpu_now() {
  double t = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage r{};
    getrusage(who, &r);
    t += r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
  }
  return t;
}

// The tools run as child processes: their CPU time counts too.
Cost measure(const std::function<void()>& f) {
  double c0 = cpu_now();
  double wall = bench::seconds(f);
  return {wall, cpu_now() - c0};
}

void sh(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    std::exit(1);
  }
}

std::string loadavg() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + " " + b + " " + c;
}

long rss_kb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

void write_file(const fs::path& p, std::size_t size, std::mt19937_64& rng, double text_share) {
  static const char* words[] = {"the", "moon", "route", "ending", "label", "jump", "scene", "show", "with", "dissolve"};
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  std::string buf;
  std::size_t text = static_cast<std::size_t>(size * text_share);
  while (buf.size() < text) {
    buf += words[rng() % 10];
    buf += rng() % 9 ? ' ' : '\n';
  }
  buf.resize(text);
  f << buf;
  std::vector<std::uint64_t> block(1 << 15);
  for (std::size_t left = size - text; left > 0;) {
    for (auto& x : block) x = rng();
    std::size_t n = std::min(left, block.size() * 8);
    f.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    left -= n;
  }
}

void generate(const fs::path& game) {
  std::mt19937_64 rng(42);
  write_file(game / "Game.exe", 2 << 20, rng, 0.3);
  write_file(game / "game/movies/opening.webm", 720u << 20, rng, 0);
  for (int i = 0; i < 3; ++i) write_file(game / ("game/audio/theme" + std::to_string(i) + ".ogg"), 40u << 20, rng, 0);
  for (int i = 0; i < 2000; ++i)
    write_file(game / ("game/scripts/ch" + std::to_string(i / 100) + "/s" + std::to_string(i) + ".rpy"),
               20000 + rng() % 40000, rng, 1.0);
  for (int i = 0; i < 1000; ++i)
    write_file(game / ("game/images/bg" + std::to_string(i / 50) + "/img" + std::to_string(i) + ".png"),
               30000 + rng() % 70000, rng, 0.5);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/vyr-bench-archive");
  int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
  fs::remove_all(work);
  fs::create_directories(work / "lib");
  fs::create_directories(work / "tools");
  const fs::path game = work / "lib/Bench_Game-1.0";
  generate(game);
  std::printf("rss after generating: %.1f MB\n", rss_kb() / 1024.0);
  std::string q = "'" + game.string() + "'";
  sh("sync");
  std::uintmax_t bytes = 0;
  for (auto& e : fs::recursive_directory_iterator(game))
    if (e.is_regular_file()) bytes += e.file_size();

  init_paths(work / "lib");
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG = json::object();
    mark_config_changed();
  }
  std::printf("folder: %.0f MB in %s; load average at start: %s\n", bytes / 1e6, game.c_str(), loadavg().c_str());
  std::printf("%-28s %9s %9s\n", "", "wall s", "cpu s");
  auto row = [](const char* what, Cost c) { std::printf("%-28s %9.2f %9.2f\n", what, c.wall, c.cpu); };

  std::vector<double> zip_w, zip_sync_w, unzip_w, unzip_sync_w, ours_a, ours_r;
  long peak_rss = 0;
  for (int r = 0; r < rounds; ++r) {
    std::printf("round %d (load %s)\n", r + 1, loadavg().c_str());
    fs::path zout = work / "tools/out.zip", uout = work / "tools/unzipped";
    fs::remove(zout);
    fs::remove_all(uout);
    Cost z = measure(
        [&] { sh("cd '" + game.parent_path().string() + "' && zip -6 -r -q '" + zout.string() + "' Bench_Game-1.0"); });
    Cost zs = measure([&] { sh("sync"); });
    Cost u = measure([&] { sh("unzip -q '" + zout.string() + "' -d '" + uout.string() + "'"); });
    Cost us = measure([&] { sh("sync"); });
    fs::remove_all(uout);
    fs::remove(zout);
    sh("sync");
    row("zip -6 -r -q", z);
    row("  then sync", zs);
    row("unzip -q", u);
    row("  then sync", us);

    GameRecord g;
    g.folder = game.string();
    g.key = "bench_game-1.0";
    g.name = "Bench Game";
    std::printf("rss before archiving: %.1f MB\n", rss_kb() / 1024.0);
    std::atomic<bool> sampling{true};
    long peak = 0;
    std::thread sampler([&] {
      while (sampling) {
        peak = std::max(peak, rss_kb());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    Cost a = measure([&] { archive_game_folder(g); });
    sampling = false;
    sampler.join();
    peak_rss = std::max(peak_rss, peak);
    Cost b = measure([&] { restore_game_folder(g.key); });
    row("archive (ours)", a);
    row("restore (ours)", b);
    zip_w.push_back(z.wall);
    zip_sync_w.push_back(z.wall + zs.wall);
    unzip_w.push_back(u.wall);
    unzip_sync_w.push_back(u.wall + us.wall);
    ours_a.push_back(a.wall);
    ours_r.push_back(b.wall);
  }
  auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  std::printf("\nbest of %d rounds (wall):\n", rounds);
  std::printf("archive %.2f s = %.2fx zip (%.2f s), %.2fx zip+sync (%.2f s)\n", best(ours_a),
              best(ours_a) / best(zip_w), best(zip_w), best(ours_a) / best(zip_sync_w), best(zip_sync_w));
  std::printf("restore %.2f s = %.2fx unzip (%.2f s), %.2fx unzip+sync (%.2f s)\n", best(ours_r),
              best(ours_r) / best(unzip_w), best(unzip_w), best(ours_r) / best(unzip_sync_w), best(unzip_sync_w));
  std::printf("peak resident memory while archiving: %.1f MB\n", peak_rss / 1024.0);
  std::printf("load average at end: %s\n", loadavg().c_str());
  fs::remove_all(work);
  return 0;
}
