// Timing for the benchmarks on a machine that may be busy with other work:
// the contestants take turns, and each one's best time counts (the least
// disturbed run of the same work), beside the CPU time of the thread.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace vyr::bench {

struct Times {
  double wall = 1e9;
  double cpu = 1e9;  // user + system time of this thread: waiting for a busy CPU does not count
  double all_cpu = 1e9;  // the same for every thread of the process, for work shared out among threads
};

inline double rusage_seconds(int who) {
  rusage r{};
  getrusage(who, &r);
  return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
}

inline double thread_cpu() { return rusage_seconds(RUSAGE_THREAD); }
inline double process_cpu() { return rusage_seconds(RUSAGE_SELF); }

// Wall-clock seconds that `f` takes.
inline double seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline std::vector<Times> best_of(int runs, const std::vector<std::function<void()>>& fs) {
  std::vector<Times> best(fs.size());
  for (int r = 0; r < runs; ++r)
    for (size_t i = 0; i < fs.size(); ++i) {
      double c0 = thread_cpu(), a0 = process_cpu();
      double w = seconds(fs[i]);
      best[i].wall = std::min(best[i].wall, w);
      best[i].cpu = std::min(best[i].cpu, thread_cpu() - c0);
      best[i].all_cpu = std::min(best[i].all_cpu, process_cpu() - a0);
    }
  return best;
}

}  // namespace vyr::bench
