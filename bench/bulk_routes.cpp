// The bulk routes on a large library, in process: one /bulk_fav over every
// game, split into the route's own work and the config save it ends with
// (the save rewrites the whole file, as every edit does).
//
//   bench_bulk_routes [N ...]        (default: 20000)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "api/handler.h"
#include "library/paths.h"
#include "library/store.h"

namespace {

namespace fs = std::filesystem;
using namespace vyr;

double thread_cpu() {
  rusage r{};
  getrusage(RUSAGE_THREAD, &r);
  return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
}

// Best wall and CPU time of a few runs: the machine may be busy.
std::pair<double, double> best(int runs, const std::function<void()>& f) {
  double wall = 1e9, cpu = 1e9;
  for (int r = 0; r < runs; ++r) {
    double c0 = thread_cpu();
    auto t0 = std::chrono::steady_clock::now();
    f();
    wall = std::min(wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    cpu = std::min(cpu, thread_cpu() - c0);
  }
  return {wall * 1000, cpu * 1000};
}

Request post(const std::string& path, const std::string& v, const std::string& body) {
  Request r;
  r.method = "POST";
  r.path = path;
  r.query.emplace_back("v", v);
  r.headers["Host"] = "127.0.0.1:8737";
  r.body = body;
  return r;
}

void run(int n) {
  std::random_device rd;
  const fs::path base = fs::temp_directory_path() / ("vyr-bench-bulk-" + std::to_string(rd()));
  fs::create_directories(base);
  init_paths(base);
  HANDLER.port = 8737;
  GameList games;
  json keys = json::array();
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG = json::object();
    mark_config_changed();
    for (int k = 0; k < n; ++k) {
      auto g = std::make_shared<GameRecord>();
      g->key = g->name = g->autoname = "game " + std::to_string(k);
      // Every third game has an entry already (notes, a collection).
      mark_config_changed(g->key);
      if (k % 3 == 0) CONFIG[g->key] = {{"notes", "n"}, {"collections", {1}}};
      keys.push_back(g->key);
      games.push_back(std::move(g));
    }
    save_config();
  }
  HANDLER.publish(std::move(games), {});
  const std::string body = keys.dump();
  // Marking adds a member to every entry (and makes the missing ones);
  // unmarking takes it out again and drops the entries left empty.
  double mark[2] = {1e9, 1e9}, unmark[2] = {1e9, 1e9};
  for (int r = 0; r < 5; ++r)
    for (auto* t : {mark, unmark}) {
      auto [w, c] = best(1, [&] {
        Reply rep = dispatch(HANDLER, post("/bulk_fav", t == mark ? "1" : "0", body));
        if (rep.status != 200) std::abort();
      });
      t[0] = std::min(t[0], w);
      t[1] = std::min(t[1], c);
    }
  auto [swall, scpu] = best(5, [] {
    std::lock_guard lk(CONFIG_LOCK);
    save_config();
  });
  std::printf("%d games: /bulk_fav marking all %.1f ms (CPU %.1f ms), unmarking all %.1f ms (CPU %.1f ms); "
              "a config save alone %.1f ms (CPU %.1f ms)\n",
              n, mark[0], mark[1], unmark[0], unmark[1], swall, scpu);
  fs::remove_all(base);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts.push_back(20000);
  for (int n : counts) run(n);
}
