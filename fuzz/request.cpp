// Any bytes as a request on the local API: the server's reading, its request
// guard, body limits and query readers must never crash, and a route must only
// ever see a request that the guard lets pass, with no more body than the
// route takes.
#include "api/handler.h"
#include "api/server.h"
#include "fuzz/fuzz_support.h"

using namespace vyr;

namespace {

constexpr int kPort = 8737;

// Stands in for the routes: checks what reached it and reads every query
// parameter the routes read.
Reply routed(Handler&, const Request& r) {
  const Route* route = find_route(r.method, r.path);
  fuzz::require(route != nullptr, "only known routes are dispatched");
  fuzz::require(!guard_request(r, kPort), "only requests the guard lets pass are dispatched");
  fuzz::require(r.body.size() <= route->max_body, "a body never exceeds its route's limit");
  fuzz::require(r.method == "POST" || r.body.empty(), "only POST bodies are read");
  json out = {{"i", _index(r)}, {"n", _num(r)}, {"role", _role(r)}, {"v", _bool_v(r)}, {"body", _body(r).size()}};
  return json_reply(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ApiServer server(HANDLER, routed);
  size_t read = 0;
  std::string reply = server.serve_bytes(fuzz::as_text(data, size), kPort, &read);
  fuzz::require(reply.empty() || reply.rfind("HTTP/1.1 ", 0) == 0, "a reply is an HTTP reply");
  return 0;
}
