#include "tests/support/fixture.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "library/analysis.h"
#include "library/fsutil.h"
#include "library/paths.h"
#include "library/session_log.h"
#include "library/store.h"

namespace vyr::test {

namespace {
// Every save in the tests also makes the config's text whole and stops the
// program when the kept entry texts differ from it, also when the test binary
// is run by hand rather than through CTest.
const bool check_saves = [] {
#ifdef _WIN32
  return _putenv_s("VYR_CHECK_SAVES", "1") == 0;
#else
  return setenv("VYR_CHECK_SAVES", "1", 0) == 0;
#endif
}();
}  // namespace

void Sandbox::SetUp() {
  std::random_device rd;
  base = fs::temp_directory_path() / ("vyr-test-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(base);
  init_paths(base);
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG = json::object();
    mark_config_changed();
  }
  {
    std::lock_guard lk(CACHE_LOCK);
    CACHE = json::object({{"thumbs", json::object()}, {"glow", json::object()}});
  }
  HANDLER.reset();
  {
    // Folder sizes are remembered by game key across scans.
    std::lock_guard lk(SIZES_LOCK);
    SIZES.clear();
  }
  HANDLER.port = 8737;
}

void Sandbox::TearDown() {
  std::error_code ec;
  fs::remove_all(base, ec);
}

fs::path Sandbox::write(const std::string& rel, const std::string& content) {
  fs::path p = base / rel;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  return p;
}

fs::path Sandbox::make_game(const std::string& rel, const std::string& exe, size_t exe_size) {
  write(rel + "/" + exe, std::string(exe_size, 'x'));
  return base / rel;
}

std::string Sandbox::read(const fs::path& p) const { return read_file(p).value_or(""); }

json Sandbox::config_file() const {
  auto bytes = read_file(CONFIG_PATH);
  if (!bytes) return json::object();
  return json::parse(*bytes);
}

void Sandbox::set_config(const json& j) {
  std::lock_guard lk(CONFIG_LOCK);
  CONFIG = j;
  mark_config_changed();
}

json Sandbox::config() {
  std::lock_guard lk(CONFIG_LOCK);
  // Packed session lists read as the plain lists they stand for.
  return plain_copy(CONFIG);
}

static Request make(const std::string& method, const std::string& pq, const std::string& body) {
  Request r;
  r.method = method;
  auto q = pq.find('?');
  r.path = pq.substr(0, q);
  if (q != std::string::npos) {
    std::stringstream ss(pq.substr(q + 1));
    std::string kv;
    while (std::getline(ss, kv, '&')) {
      auto eq = kv.find('=');
      r.query.emplace_back(kv.substr(0, eq), eq == std::string::npos ? "" : kv.substr(eq + 1));
    }
  }
  r.headers["Host"] = "127.0.0.1:8737";
  r.body = body;
  return r;
}

Request Sandbox::get(const std::string& pq) const { return make("GET", pq, ""); }
Request Sandbox::post(const std::string& pq, const std::string& body) const { return make("POST", pq, body); }
Reply Sandbox::call(const Request& r) { return dispatch(HANDLER, r); }

void Sandbox::publish(const std::vector<GameRecord>& records, bool ready) {
  GameList list;
  for (const auto& r : records) list.push_back(std::make_shared<GameRecord>(r));
  HANDLER.publish(std::move(list), {});
  HANDLER.ready = ready;
}

}  // namespace vyr::test
