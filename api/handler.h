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

// The most a POST body may carry unless its route says otherwise: enough for
// notes, tags, routes and the other small edits. A larger body is refused
// with 413 before it is read.
inline constexpr size_t BODY_LIMIT = 64 * 1024;

struct Route {
  const char* method;
  const char* path;
  RouteFn fn;
  size_t max_body = BODY_LIMIT;  // bytes of request body the route takes
  // Answers, without reading its body, a request that declares a longer one;
  // null: 413 "too large". For routes whose refusal the page shows as theirs.
  RouteFn oversized = nullptr;
};

// Every route the API answers.
const std::vector<Route>& route_table();
// The route for a method and path (HEAD finds the GET route), or null.
const Route* find_route(const std::string& method, const std::string& path);

// Finds the route and runs it; unknown paths get 404 with an empty body.
Reply dispatch(Handler& h, const Request& r);

// Refusals that protect the local API from other web pages: a foreign Host
// (DNS rebinding) and cross-site POSTs. nullopt when the request may pass.
std::optional<Reply> guard_request(const Request& r, int port);

// Everything that can be refused from the request line and headers alone,
// before a byte of the body is read: methods other than GET, HEAD and POST
// (405), the guard (403), unknown paths (404), a Content-Length that is not a
// number (400) or is more than the route takes (413, or the route's own
// answer). `head` has no body.
std::optional<Reply> admit_request(Handler& h, const Request& head, int port);

double now_seconds();

}  // namespace vyr
