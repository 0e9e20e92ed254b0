// The config file of a large library (notes, tags and ten play sessions for
// each of 20,000 games, about 12 MB): memory after loading it, and the parts
// of one save (serialising and writing) against the bare write of the text,
// and a save after one edit, with the part of it that holds CONFIG_LOCK.
//
//   bench_config_save [games]        (default: 20000)
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <random>
#include <vector>
#include <string>

#include "bench/best_of.h"
#include "library/config_text.h"
#include "library/fsutil.h"
#include "library/game_config.h"
#include "library/paths.h"
#include "library/store.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using namespace vyr;

double rss_mb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
  return 0;
}

std::string big_config(int games) {
  std::mt19937 r(7);
  const char* words[] = {"route", "ending", "choice", "save", "chapter", "good", "bad", "true", "heart", "summer"};
  json cfg = json::object();
  for (int k = 0; k < games; ++k) {
    std::string notes;
    while (notes.size() < 260) notes += std::string(words[r() % 10]) + ' ';
    json sessions = json::array();
    long long t = 1700000000 + r() % 10000000;
    double total = 0;
    for (int s = 0; s < 10; ++s) {
      long long d = 300 + r() % 7200;
      sessions.push_back({{"t", t}, {"d", d}});
      total += d;
      t += d + 3600 + r() % 86400;
    }
    cfg["game " + std::to_string(k) + " v1." + std::to_string(k % 7)] = {
        {"notes", notes}, {"tags", {"wip", "renpy", words[r() % 10]}}, {"playtime", total}, {"played", t},
        {"sessions", sessions}};
  }
  return dump_pretty(cfg);
}

}  // namespace

int main(int argc, char** argv) {
  // The program's own allocator settings: they decide whether each save's
  // text lands in fresh pages.
  platform::tune_allocator();
  int games = argc > 1 ? std::atoi(argv[1]) : 20000;
  fs::path base = fs::temp_directory_path() / ("vyr-bench-config-" + std::to_string(getpid()));
  fs::create_directories(base);
  init_paths(base);
  std::string text = big_config(games);
  atomic_write(CONFIG_PATH, text);
  text.clear();
  text.shrink_to_fit();
  malloc_trim(0);
  double before = rss_mb();
  load_config();
  double loaded = rss_mb();
  std::printf("%d games, config of %.1f MB\n", games, fs::file_size(CONFIG_PATH) / 1e6);
  std::printf("  memory: %.0f MB before loading, %.0f MB after (+%.0f MB)\n", before, loaded, loaded - before);

  std::string out;
  // The key of one entry an edit changes between saves.
  std::string some_key;
  {
    std::lock_guard lk(CONFIG_LOCK);
    some_key = CONFIG.begin().key();
  }
  int edits = 0;
  auto edit = [&] { game_section(some_key)["notes"] = "edit " + std::to_string(++edits); };
  // An edit as the program's routes make one: noted under the lock, replied
  // to once it is stored.
  auto edit_and_wait = [&] {
    std::uint64_t ticket;
    {
      std::lock_guard lk(CONFIG_LOCK);
      edit();
      ticket = save_config_later();
    }
    wait_config_saved(ticket);
  };
  auto t = bench::best_of(5, {
      [&] { std::lock_guard lk(CONFIG_LOCK); out = CONFIG.dump(1, ' ', true, json::error_handler_t::replace); },
      [&] { std::lock_guard lk(CONFIG_LOCK); out = dump_pretty(CONFIG); },
      [&] { atomic_write(CONFIG_PATH, out); },
      [&] { std::lock_guard lk(CONFIG_LOCK); mark_config_changed(); save_config(); },
      [&] { std::lock_guard lk(CONFIG_LOCK); edit(); save_config(); },
      [&] { std::lock_guard lk(CONFIG_LOCK); edit(); ConfigText text = take_config_text(); },
      edit_and_wait,
  });
  std::printf("  %-40s %8s %8s\n", "best of 5", "wall ms", "cpu ms");
  const char* what[] = {"serialise (the JSON library)", "serialise (the program's writer)",
                        "atomic write of the text", "save_config, every entry made anew",
                        "save_config, one entry changed", "lock held by a save, one entry changed",
                        "an edit's save (journal), waited for"};
  for (int k = 0; k < 7; ++k) std::printf("  %-40s %8.1f %8.1f\n", what[k], t[k].wall * 1e3, t[k].cpu * 1e3);
  // Edits one after another, as the page sends them: the first starts the
  // journal, the others append to it.
  {
    std::vector<double> wall, cpu;
    for (int k = 0; k < 20; ++k) {
      double c0 = bench::thread_cpu();
      wall.push_back(bench::seconds(edit_and_wait));
      cpu.push_back(bench::thread_cpu() - c0);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("  20 edits in a row: median %.1f ms wall (%.1f-%.1f), %.2f ms cpu\n", wall[10] * 1e3, wall[0] * 1e3,
                wall[19] * 1e3, cpu[10] * 1e3);
  }
  std::printf("  memory after saving: %.0f MB, journal %.0f KB\n", rss_mb(),
              fs::exists(base / ".vyrlibrary.journal") ? fs::file_size(base / ".vyrlibrary.journal") / 1e3 : 0.0);
  fold_config_journal();
  fs::remove_all(base);
}
