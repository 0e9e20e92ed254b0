/*
 * Holds the state the routes share and decides which route answers a request. admit_request judges
 * the request line and headers through guard_request and find_route; dispatch then looks the route
 * up again and runs it without repeating those checks, so admission has to come first. The game
 * and screenshot lists are swapped as whole snapshots under list_lock_, apart from the lock that
 * covers the ping time and icons.
 */
#include "api/handler.h"

#include <algorithm>
#include <chrono>

#include "library/text.h"

namespace vyr {

Handler HANDLER;

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

GameListPtr Handler::games() const {
  std::lock_guard lk(list_lock_);
  return games_;
}

ShotPoolPtr Handler::shots() const {
  std::lock_guard lk(list_lock_);
  return shots_;
}

void Handler::publish(GameList g, ShotPool s) {
  // Both lists are built before the lock is taken, so readers wait only for the pointers to
  // change. A reader still holding the old list keeps it alive through its shared_ptr.
  auto gp = std::make_shared<const GameList>(std::move(g));
  auto sp = std::make_shared<const ShotPool>(std::move(s));
  std::lock_guard lk(list_lock_);
  games_ = std::move(gp);
  shots_ = std::move(sp);
}

std::shared_ptr<GameRecord> Handler::game_at(int i) const {
  // One snapshot serves both the bounds check and the access, even if publish replaces the list in
  // between.
  auto g = games();
  if (i < 0 || static_cast<size_t>(i) >= g->size()) return nullptr;
  return (*g)[static_cast<size_t>(i)];
}

void Handler::reset() {
  publish({}, {});
  ready = false;
  libver = 0;
  first_run = false;
  std::lock_guard lk(lock);
  last_ping = now_seconds() + 15;
  favicon.clear();
  icon_png.clear();
}

const Route* find_route(const std::string& method, const std::string& path) {
  const std::string& m = method == "HEAD" ? std::string("GET") : method;
  for (const Route& route : route_table())
    if (m == route.method && path == route.path) return &route;
  return nullptr;
}

Reply dispatch(Handler& h, const Request& r) {
  const Route* route = find_route(r.method, r.path);
  return route ? route->fn(h, r) : not_found();
}

std::optional<Reply> guard_request(const Request& r, int port) {
  const std::string p = std::to_string(port);
  const std::string host = r.header("Host");
  if (host != "127.0.0.1:" + p && host != "localhost:" + p) return text(403, "forbidden");
  if (r.method == "POST") {
    const std::string site = r.header("Sec-Fetch-Site");
    if (site == "cross-site" || site == "same-site") return text(403, "forbidden");
    if (r.headers.count("Origin")) {
      const std::string origin = r.header("Origin");
      if (origin != "http://127.0.0.1:" + p && origin != "http://localhost:" + p) return text(403, "forbidden");
    }
  }
  return std::nullopt;
}

std::optional<Reply> admit_request(Handler& h, const Request& head, int port) {
  if (head.method != "GET" && head.method != "HEAD" && head.method != "POST") {
    Reply r = text(405, "method not allowed");
    r.headers.emplace_back("Allow", "GET, HEAD, POST");
    return r;
  }
  if (auto refused = guard_request(head, port)) return refused;
  const Route* route = find_route(head.method, head.path);
  if (!route) return not_found();
  if (head.method != "POST") return std::nullopt;  // other bodies are never read
  auto declared = head.headers.find("Content-Length");
  if (declared == head.headers.end()) return std::nullopt;
  const std::string value = trim(declared->second);
  if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return text(400, "bad request");
  // Eighteen digits always fit unsigned long long, so stoull cannot throw; longer values are
  // refused unconverted. Under the default limit 65536 passes and 65537 does not.
  if (value.size() > 18 || std::stoull(value) > route->max_body)
    return route->oversized ? route->oversized(h, head) : text(413, "too large");
  return std::nullopt;
}

}  // namespace vyr
