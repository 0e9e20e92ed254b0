// GET /stats on a large played library: N games with S logged sessions
// each, spread over the past three years. Prints the whole route (copy,
// sums and the JSON text), and apart from it the copy of the logs, which is
// the only part that holds the config lock.
//
//   bench_stats [GAMES [SESSIONS]]        (default: 20000 50)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>

#include "api/handler.h"
#include "library/store.h"
#include "play/stats.h"

namespace {

using namespace vyr;

struct Times {
  double wall = 1e9;
  double cpu = 1e9;  // user + system time of this thread: waiting for a busy CPU does not count
};

double thread_cpu() {
  rusage r{};
  getrusage(RUSAGE_THREAD, &r);
  return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
}

// Best of `runs`: the least disturbed run on a machine that may be busy.
Times best_of(int runs, const std::function<void()>& f) {
  Times best;
  for (int r = 0; r < runs; ++r) {
    double c0 = thread_cpu();
    auto t0 = std::chrono::steady_clock::now();
    f();
    double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best.wall = std::min(best.wall, w);
    best.cpu = std::min(best.cpu, thread_cpu() - c0);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int games = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int per_game = argc > 2 ? std::atoi(argv[2]) : 50;
  const char* engines[] = {"Ren'Py", "Unity", "RPG Maker", "Godot", "HTML", ""};
  const double now = now_seconds();
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> age(0, 3 * 365 * 86400.0);
  std::uniform_int_distribution<int> length(40, 4 * 3600);

  GameList list;
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG = json::object();
    for (int g = 0; g < games; ++g) {
      auto rec = std::make_shared<GameRecord>();
      rec->key = "game " + std::to_string(g);
      rec->name = "Game " + std::to_string(g);
      rec->engine = engines[g % 6];
      rec->size = 1'000'000'000LL + g;
      rec->completed = g % 5 == 0;
      rec->fav = g % 7 == 0;
      std::vector<double> starts(static_cast<size_t>(per_game));
      for (double& t : starts) t = now - age(rng);
      std::sort(starts.begin(), starts.end());
      json log = json::array();
      double total = 0;
      for (double t : starts) {
        int d = length(rng);
        total += d;
        log.push_back({{"t", static_cast<long long>(t)}, {"d", d}});
      }
      rec->playtime = total;
      CONFIG[rec->key] = {{"played", starts.back()}, {"playtime", total}, {"sessions", std::move(log)}};
      list.push_back(std::move(rec));
    }
  }
  HANDLER.publish(list, {});
  HANDLER.ready = true;

  Request req;
  req.method = "GET";
  req.path = "/stats";
  req.headers["Host"] = "127.0.0.1:8737";
  HANDLER.port = 8737;
  size_t reply_bytes = 0;
  Times route = best_of(7, [&] {
    Reply r = dispatch(HANDLER, req);
    reply_bytes = r.body.size();
    if (r.status != 200) std::abort();
  });
  std::vector<StatsGame> snap;
  Times copy = best_of(7, [&] { snap = stats_snapshot(list); });
  Times sums = best_of(7, [&] { (void)compute_stats(snap, now); });

  std::printf("/stats on %d games with %d sessions each (%lld sessions), reply %zu bytes\n", games, per_game,
              static_cast<long long>(games) * per_game, reply_bytes);
  std::printf("  %-36s %10s %10s\n", "", "wall ms", "cpu ms");
  auto row = [](const char* what, const Times& t) { std::printf("  %-36s %10.1f %10.1f\n", what, t.wall * 1e3, t.cpu * 1e3); };
  row("whole route", route);
  row("copy of the logs (config lock held)", copy);
  row("sums (no lock)", sums);
  return 0;
}
