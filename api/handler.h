// The API's shared state and the route table.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/http.h"
#include "library/record.h"

namespace vyr {

struct Handler {
  // The current library and screenshot pool, each replaced as a whole.
  GameListPtr games() const;
  ShotPoolPtr shots() const;
  void publish(GameList games, ShotPool shots);
  // The record at position i of the current list, or null.
  std::shared_ptr<GameRecord> game_at(int i) const;

  std::atomic<bool> ready{false};
  std::atomic<long long> libver{0};
  std::atomic<bool> first_run{false};

  // Guards last_ping, favicon and icon_png.
  mutable std::mutex lock;
  double last_ping = 0;
  std::string favicon;
  std::string icon_png;

  // Server port, for the request origin checks.
  std::atomic<int> port{0};

  void reset();  // back to the start state (tests)

 private:
  mutable std::mutex list_lock_;
  GameListPtr games_ = std::make_shared<const GameList>();
  ShotPoolPtr shots_ = std::make_shared<const ShotPool>();
};

extern Handler HANDLER;

using RouteFn = Reply (*)(Handler&, const Request&);
struct Route {
  const char* method;
  const char* path;
  RouteFn fn;
};

// Every route the API answers.
const std::vector<Route>& route_table();

// Finds the route and runs it; unknown paths get 404 with an empty body.
Reply dispatch(Handler& h, const Request& r);

// Refusals that protect the local API from other web pages: a foreign Host
// (DNS rebinding) and cross-site POSTs. nullopt when the request may pass.
std::optional<Reply> guard_request(const Request& r, int port);

double now_seconds();

}  // namespace vyr
