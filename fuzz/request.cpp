// Any bytes as a request on the local API: the server's reading, its request
// guard, body limits and query readers must never crash, and a route must only
// ever see a request that the guard lets pass, with no more body than the
// route takes. Reads go to the real routes over a small library; changes
// (which write files) only to a stand-in that reads their parameters.
#include <fstream>

#include "api/handler.h"
#include "api/server.h"
#include "fuzz/fuzz_support.h"
#include "library/discovery.h"
#include "library/store.h"

using namespace vyr;

namespace {

constexpr int kPort = 8737;

// Two games, one with screenshots and an icon, published as the library.
void make_library() {
  const fs::path& base = fuzz::scratch_base();
  for (const char* rel : {"Moonlit_Tales-0.4.1-pc/MoonlitTales.exe", "Moonlit_Tales-0.4.1-pc/screenshot0001.png",
                          "Moonlit_Tales-0.4.1-pc/screenshot0002.jpg", "Moonlit_Tales-0.4.1-pc/icon.png",
                          "StarHaven/StarHaven.exe"}) {
    fs::create_directories((base / rel).parent_path());
    std::ofstream(base / rel) << rel;
  }
  load_config();
  load_cache();
  auto [games, shots] = discover_games();
  HANDLER.publish(std::move(games), std::move(shots));
  HANDLER.ready = true;
}

// Checks what reached the routes; reads go on to the real route, changes to
// a stand-in that reads every query parameter the routes read.
Reply routed(Handler& h, const Request& r) {
  const Route* route = find_route(r.method, r.path);
  fuzz::require(route != nullptr, "only known routes are dispatched");
  fuzz::require(!guard_request(r, kPort), "only requests the guard lets pass are dispatched");
  fuzz::require(r.body.size() <= route->max_body, "a body never exceeds its route's limit");
  fuzz::require(r.method == "POST" || r.body.empty(), "only POST bodies are read");
  if (r.method != "POST" && r.path != "/export") return dispatch(h, r);  // /export writes a file
  json out = {{"i", _index(r)}, {"n", _num(r)}, {"role", _role(r)}, {"v", _bool_v(r)}, {"body", _body(r).size()}};
  return json_reply(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool made = (make_library(), true);
  (void)made;
  static ApiServer server(HANDLER, routed);
  std::string reply = server.serve_bytes(fuzz::as_text(data, size), kPort);
  fuzz::require(reply.empty() || reply.rfind("HTTP/1.1 ", 0) == 0, "a reply is an HTTP reply");
  return 0;
}
