// GET /stats on a large played library: N games with S logged sessions
// each, spread over the past three years. Prints the whole route (copy,
// sums and the JSON text), and apart from it the copy of the logs, which is
// the only part that holds the config lock.
//
//   bench_stats [GAMES [SESSIONS]]        (default: 20000 50)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "api/handler.h"
#include "bench/best_of.h"
#include "library/store.h"
#include "play/stats.h"

using namespace vyr;
using bench::best_of;
using bench::Times;

// Fills CONFIG with made-up session logs and publishes matching game records, then times three
// things: the GET /stats route through dispatch, stats_snapshot alone and compute_stats alone. The
// route and the snapshot work on the same games, and the sums reuse the copy that the snapshot
// leaves behind. The results are printed as a table of wall and CPU milliseconds.
int main(int argc, char** argv) {
  const int games = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int per_game = argc > 2 ? std::atoi(argv[2]) : 50;
  const char* engines[] = {"Ren'Py", "Unity", "RPG Maker", "Godot", "HTML", ""};
  // Read once, so that the sessions are dated back from the same moment that compute_stats gets
  // later.
  const double now = now_seconds();
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> age(0, 3 * 365 * 86400.0);
  std::uniform_int_distribution<int> length(40, 4 * 3600);

  GameList list;
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG = json::object();
    mark_config_changed();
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
      // Ascending order makes starts.back() the latest session, which is stored as "played" below.
      std::sort(starts.begin(), starts.end());
      json log = json::array();
      double total = 0;
      for (double t : starts) {
        int d = length(rng);
        total += d;
        log.push_back({{"t", static_cast<long long>(t)}, {"d", d}});
      }
      rec->playtime = total;
      mark_config_changed(rec->key);
      CONFIG[rec->key] = {{"played", starts.back()}, {"playtime", total}, {"sessions", std::move(log)}};
      list.push_back(std::move(rec));
    }
  }
  HANDLER.publish(list, {});
  HANDLER.ready = true;

  Request req;
  req.method = "GET";
  req.path = "/stats";
  // Names the same port as HANDLER.port; any status but 200 aborts the run, so a refusal is never
  // timed.
  req.headers["Host"] = "127.0.0.1:8737";
  HANDLER.port = 8737;
  size_t reply_bytes = 0;
  std::vector<StatsGame> snap;
  // The order matters: the copy has to fill snap before the sums read it, and the rows below index
  // t in this order.
  const auto t = best_of(7, {[&] {
                               Reply r = dispatch(HANDLER, req);
                               reply_bytes = r.body.size();
                               if (r.status != 200) std::abort();
                             },
                             [&] { snap = stats_snapshot(list); },
                             [&] { (void)compute_stats(snap, now); }});

  // The cast comes before the product, so 100000 games of 50000 sessions would print 5000000000
  // rather than overflow an int.
  std::printf("/stats on %d games with %d sessions each (%lld sessions), reply %zu bytes\n", games, per_game,
              static_cast<long long>(games) * per_game, reply_bytes);
  std::printf("  %-36s %10s %10s\n", "", "wall ms", "cpu ms");
  auto row = [](const char* what, const Times& t) { std::printf("  %-36s %10.1f %10.1f\n", what, t.wall * 1e3, t.cpu * 1e3); };
  row("whole route", t[0]);
  row("copy of the logs (config lock held)", t[1]);
  row("sums (no lock)", t[2]);
  return 0;
}
