// Load on the local API: the program (build/vyr-library --no-window) serves a
// synthetic library while many clients send it the page's reads and edits,
// mixed with a few requests that must be refused (a cross-site POST, a body
// past its route's limit). Reports the requests that failed or got another
// answer than the one expected (target: none), and the program's memory after
// start-up, after a warm-up and after the run (target: flat).
//
//   bench_load [CLIENTS] [REQUESTS] [GAMES] [KIND...]   (default: 50 10000 2000, every kind)
// KIND picks kinds of requests by a part of their name ("setnotes", "GET").
// NODELAY=1 in the environment turns off Nagle's algorithm on the clients'
// connections (small edits otherwise wait for the previous reply's ACK).
//
// The library is made in /dev/shm when there is one, so that the config file
// every edit rewrites is not a disk benchmark; its size is printed.
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/synth_library.h"
#include "library/json.h"

namespace {

namespace fs = std::filesystem;
using vyr::json;

struct Kind {
  const char* name;
  int weight;  // share of the mix, in thousandths
};

// The page's traffic: polls and pictures most, edits often, a rescan rarely;
// and a few requests that must be refused.
const Kind KINDS[] = {
    {"GET /libver", 150}, {"GET /state", 20},      {"GET /list", 5},          {"GET /art", 170},
    {"GET /shot", 60},    {"GET /folderpath", 40}, {"GET /exes", 40},         {"POST /ping", 120},
    {"POST /setnotes", 110}, {"POST /settags", 80}, {"POST /setfav", 60},     {"POST /setstatus", 40},
    {"POST /setcompleted", 40}, {"POST /refresh", 1}, {"POST cross-site", 9}, {"POST too large", 5},
    {"GET unknown", 50},
};

long status_kb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
  return -1;
}

long threads_of(pid_t pid) { return status_kb(pid, "Threads:"); }

struct Tally {
  std::mutex lock;
  std::map<std::string, long> sent, failed;
  std::map<std::string, std::string> example;  // one failure of each kind
};

// One request of a kind; true when the answer is the one expected.
bool one(httplib::Client& c, const std::string& kind, int games, std::mt19937& rng, std::string& what) {
  const std::string i = std::to_string(rng() % games);
  std::string path, body;
  httplib::Headers headers;
  std::vector<int> expect = {200};
  const bool post = kind.rfind("POST", 0) == 0;
  if (kind == "GET /libver") path = "/libver";
  else if (kind == "GET /state") path = "/state";
  else if (kind == "GET /list") path = "/list";
  else if (kind == "GET /art") path = "/art?i=" + i, expect = {200, 404};
  else if (kind == "GET /shot") path = "/shot?i=" + i + "&n=0", expect = {200, 404};
  else if (kind == "GET /folderpath") path = "/folderpath?i=" + i;
  else if (kind == "GET /exes") path = "/exes?i=" + i;
  else if (kind == "POST /ping") path = "/ping";
  else if (kind == "POST /setnotes") path = "/setnotes?i=" + i, body = "note " + std::to_string(rng());
  else if (kind == "POST /settags") path = "/settags?i=" + i, body = "tag" + std::to_string(rng() % 9) + ", load";
  else if (kind == "POST /setfav") path = "/setfav?i=" + i + "&v=" + std::to_string(rng() % 2);
  else if (kind == "POST /setstatus") path = "/setstatus?i=" + i + "&v=ongoing";
  else if (kind == "POST /setcompleted") path = "/setcompleted?i=" + i + "&v=" + std::to_string(rng() % 2);
  else if (kind == "POST /refresh") path = "/refresh";
  else if (kind == "POST cross-site")
    path = "/setnotes?i=0", body = std::string(4096, 'x'), headers = {{"Origin", "http://evil.example"}}, expect = {403};
  else if (kind == "POST too large") path = "/setnotes?i=" + i, body = std::string(200 * 1024, 'x'), expect = {413};
  else path = "/no-such-route", expect = {404};
  auto res = post ? c.Post(path.c_str(), headers, body, "text/plain") : c.Get(path.c_str(), headers);
  if (!res) {
    what = httplib::to_string(res.error());
    return false;
  }
  if (std::find(expect.begin(), expect.end(), res->status) == expect.end()) {
    what = "status " + std::to_string(res->status) + " " + res->body.substr(0, 80);
    return false;
  }
  return true;
}

std::vector<std::string> FILTER;  // kinds asked for on the command line

void run_clients(int port, int clients, int requests, int games, Tally& tally) {
  std::vector<int> cumulative;
  int total = 0;
  for (const auto& k : KINDS) {
    bool wanted = FILTER.empty();
    for (const auto& f : FILTER) wanted = wanted || std::string(k.name).find(f) != std::string::npos;
    cumulative.push_back(total += wanted ? k.weight : 0);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < clients; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(1234 + t);
      httplib::Client c("127.0.0.1", port);
      c.set_connection_timeout(30);
      c.set_read_timeout(60);
      c.set_write_timeout(60);
      if (getenv("NODELAY")) c.set_tcp_nodelay(true);
      std::map<std::string, long> sent, failed;
      std::map<std::string, std::string> example;
      for (int n = 0; n < requests; ++n) {
        int pick = static_cast<int>(rng() % static_cast<unsigned>(total));
        const Kind& k = KINDS[std::upper_bound(cumulative.begin(), cumulative.end(), pick) - cumulative.begin()];
        std::string what;
        ++sent[k.name];
        if (!one(c, k.name, games, rng, what)) {
          ++failed[k.name];
          example.emplace(k.name, what);
        }
      }
      std::lock_guard lk(tally.lock);
      for (auto& [k, v] : sent) tally.sent[k] += v;
      for (auto& [k, v] : failed) tally.failed[k] += v;
      for (auto& [k, v] : example) tally.example.emplace(k, v);
    });
  }
  for (auto& th : threads) th.join();
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int clients = argc > 1 ? std::atoi(argv[1]) : 50;
  const int requests = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int games_wanted = argc > 3 ? std::atoi(argv[3]) : 2000;
  for (int a = 4; a < argc; ++a) FILTER.push_back(argv[a]);
  for (const auto& f : FILTER)
    if (std::none_of(std::begin(KINDS), std::end(KINDS),
                     [&](const Kind& k) { return std::string(k.name).find(f) != std::string::npos; })) {
      std::fprintf(stderr, "no kind of request matches \"%s\"\n", f.c_str());
      return 2;
    }
  const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "vyr-library";
  if (!fs::exists(program)) {
    std::fprintf(stderr, "%s is missing: build the program first\n", program.c_str());
    return 2;
  }
  std::error_code ec;
  const fs::path root = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path base = root / ("vyr-load-" + std::to_string(getpid()));
  auto made = vyr::bench::make_library(base, games_wanted);

  int out[2];
  if (pipe(out) != 0) return 1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execl(program.c_str(), program.c_str(), "--no-window", "--base", base.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  FILE* from = fdopen(out[0], "r");
  char line[512] = {};
  int port = 0;
  while (fgets(line, sizeof line, from))
    if (const char* at = std::strstr(line, "http://127.0.0.1:")) {
      port = std::atoi(at + std::strlen("http://127.0.0.1:"));
      break;
    }
  if (!port) {
    std::fprintf(stderr, "the program did not start\n");
    return 1;
  }
  httplib::Client probe("127.0.0.1", port);
  int games = 0;
  auto t0 = std::chrono::steady_clock::now();
  while (seconds_since(t0) < 120) {
    probe.Post("/ping", "", "text/plain");
    auto res = probe.Get("/list");
    if (res && res->status == 200) {
      json j = json::parse(res->body, nullptr, false);
      if (!j.is_discarded() && j.value("ready", false)) {
        games = static_cast<int>(j["games"].size());
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (!games) {
    std::fprintf(stderr, "the library did not load\n");
    kill(pid, SIGTERM);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the size thread measures the folders
  long rss_start = status_kb(pid, "VmRSS:");

  Tally warm;
  run_clients(port, clients, 20, games, warm);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  long rss_warm = status_kb(pid, "VmRSS:");

  Tally tally;
  t0 = std::chrono::steady_clock::now();
  run_clients(port, clients, requests, games, tally);
  double took = seconds_since(t0);
  long rss_end = status_kb(pid, "VmRSS:");
  long threads_end = threads_of(pid);
  // Connection threads end once their replies are out.
  for (int k = 0; k < 50 && threads_of(pid) > threads_end / 2 + 8; ++k) {
    probe.Post("/ping", "", "text/plain");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  long rss_settled = status_kb(pid, "VmRSS:");
  long hwm = status_kb(pid, "VmHWM:");
  auto config_size = fs::file_size(base / ".vyrlibrary.json", ec);

  long sent = 0, failed = 0;
  for (auto& [k, v] : tally.sent) sent += v;
  for (auto& [k, v] : tally.failed) failed += v;
  double load[3] = {};
  getloadavg(load, 3);
  std::printf("library: %d games on disk (%d listed), config file %ju KB after the run\n", made.games, games,
              static_cast<uintmax_t>(ec ? 0 : config_size / 1024));
  std::printf("load: %d clients x %d requests = %ld requests in %.1f s (%.0f/s), load average %.1f\n", clients, requests,
              sent, took, sent / took, load[0]);
  std::printf("%-20s %9s %7s\n", "kind", "sent", "failed");
  for (auto& [k, v] : tally.sent) {
    long f = tally.failed.count(k) ? tally.failed[k] : 0;
    std::printf("%-20s %9ld %7ld%s%s\n", k.c_str(), v, f, f ? "   e.g. " : "", f ? tally.example[k].c_str() : "");
  }
  std::printf("errors: %ld of %ld\n", failed, sent);
  std::printf("memory (RSS): %ld KB after start-up, %ld KB after warm-up, %ld KB at the end of the run, "
              "%ld KB once idle; peak %ld KB\n",
              rss_start, rss_warm, rss_end, rss_settled, hwm);

  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  fs::remove_all(base, ec);
  return failed ? 1 : 0;
}
