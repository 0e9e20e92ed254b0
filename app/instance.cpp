/*
 * Finds a port for this copy and looks for another copy that already serves the same base folder.
 * The search goes from cheap to costly: parallel TCP probes list the ports that accept, then each
 * is asked over HTTP who it is, until one matches and is told to show its window.
 */
#include "app/instance.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "api/server.h"
#include "library/json.h"
#include "platform/platform.h"
#include "platform/sockets.h"

namespace vyr {

// The port is only tested, not reserved, so the caller's own bind decides. When none is free,
// `start` comes back and that bind reports the failure.
int free_port(int start) {
  for (int p = start; p < start + PORT_SPAN; ++p)
    if (port_bindable(p)) return p;
  return start;
}

static bool connects(int port, double timeout_s) {
  platform::socket_handle fd = platform::tcp_socket(true);
  if (fd == platform::no_socket) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (rc == 0) {
    ok = true;
  } else if (platform::connect_pending()) {
    if (platform::poll_socket(fd, POLLOUT, static_cast<int>(timeout_s * 1000))) {
      int err = 0;
      socklen_t len = sizeof err;
      // A writable socket only says that the attempt has ended. SO_ERROR tells a connection (0)
      // from a refusal.
      ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) == 0 && err == 0;
    }
  }
  platform::close_socket(fd);
  return ok;
}

std::vector<int> _open_ports(int start, int span, double timeout_s) {
  std::mutex found_lock;
  std::vector<int> found;
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(span));
  for (int p = start; p < start + span; ++p)
    threads.emplace_back([&, p] {
      if (connects(p, timeout_s)) {
        std::lock_guard lk(found_lock);
        found.push_back(p);
      }
    });
  // The threads use this function's locals by reference, so all must end before it returns. After
  // the joins `found` needs no lock.
  for (auto& t : threads) t.join();  // each connect is bounded by its own time-out
  std::sort(found.begin(), found.end());
  return found;
}

static httplib::Client local_client(int port, double timeout_s) {
  httplib::Client c("127.0.0.1", port);
  auto sec = static_cast<time_t>(timeout_s);
  // The fraction is passed separately: 1.5 s becomes 1 s and 500000 µs.
  auto usec = static_cast<time_t>((timeout_s - static_cast<double>(sec)) * 1e6);
  c.set_connection_timeout(sec, usec);
  c.set_read_timeout(sec, usec);
  c.set_write_timeout(sec, usec);
  return c;
}

bool _instance_at(int port, double timeout_s) {
  auto c = local_client(port, timeout_s);
  auto res = c.Get("/whoami");
  if (!res || res->status != 200) return false;
  // The port may belong to any other program, so the body is parsed without trust in its form. An
  // empty one becomes an empty object, which then fails for lack of "base".
  json j = res->body.empty() ? json::object() : parse_or_discard(res->body);
  if (j.is_discarded() || !j.is_object()) return false;
  if (str_or(j, "app") != INSTANCE_APP_ID) return false;
  auto base = j.find("base");
  if (base == j.end() || !base->is_string()) return false;
  // Comparing path identities, not strings, decides the match; a copy that serves another folder
  // is passed over.
  return platform::path_identity(base->get<std::string>()) == platform::path_identity(BASE_DIR);
}

bool focus_existing_instance(int start, int span) {
  for (int port : _open_ports(start, span)) {
    if (!_instance_at(port)) continue;
    auto c = local_client(port, 5.0);
    c.Post("/show", "", "text/plain");
    return true;
  }
  return false;
}

}  // namespace vyr
