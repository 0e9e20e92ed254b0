#include "api/handler.h"

#include <chrono>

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
  auto gp = std::make_shared<const GameList>(std::move(g));
  auto sp = std::make_shared<const ShotPool>(std::move(s));
  std::lock_guard lk(list_lock_);
  games_ = std::move(gp);
  shots_ = std::move(sp);
}

std::shared_ptr<GameRecord> Handler::game_at(int i) const {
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

Reply dispatch(Handler& h, const Request& r) {
  for (const Route& route : route_table())
    if (r.method == route.method && r.path == route.path) return route.fn(h, r);
  return not_found();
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

}  // namespace vyr
