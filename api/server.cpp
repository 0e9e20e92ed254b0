#include "api/server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace vyr {

namespace {

// Serves each connection on a thread of its own, so a slow request never
// holds up the page's heartbeat.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { std::thread(std::move(fn)).detach(); }
  void shutdown() override {}
};

// Only SO_REUSEADDR: a port that another socket listens on must fail to
// bind, which the single-instance probe and the port choice rely on.
void socket_options(socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

Request to_request(const httplib::Request& in) {
  Request r;
  r.method = in.method;
  r.path = in.path;
  for (const auto& [k, v] : in.params) r.query.emplace_back(k, v);
  for (const auto& [k, v] : in.headers) r.headers.emplace(k, v);
  r.body = in.body;
  return r;
}

}  // namespace

struct ApiServer::Impl {
  explicit Impl(Handler& h) : handler(h) {}
  Handler& handler;
  httplib::Server server;
};

ApiServer::ApiServer(Handler& h) : impl_(std::make_unique<Impl>(h)) {
  auto& s = impl_->server;
  s.new_task_queue = [] { return new ThreadPerConnection; };
  s.set_socket_options(socket_options);
  s.set_keep_alive_max_count(1);
  s.set_keep_alive_timeout(1);
  s.set_read_timeout(10);
  s.set_payload_max_length(512 * 1024 * 1024);
  auto handle = [this](const httplib::Request& in, httplib::Response& out) {
    // Everything goes over loopback, where compressing only costs time: the
    // library's brotli runs at its slowest setting and needs seconds for the
    // page or the list of a large library. Without the header the reply is
    // sent as it is. (The request object is the server's own, not const.)
    const_cast<httplib::Request&>(in).headers.erase("Accept-Encoding");
    Request r = to_request(in);
    Reply rep;
    if (auto refused = guard_request(r, port_)) {
      rep = std::move(*refused);
    } else {
      try {
        rep = dispatch(impl_->handler, r);
      } catch (const std::exception&) {
        rep = send(500, "", "text/plain");
      }
    }
    out.status = rep.status;
    for (const auto& [k, v] : rep.headers) out.set_header(k, v);
    if (rep.status == 304) return;
    out.set_content(std::move(rep.body), rep.content_type.c_str());
  };
  s.Get(".*", handle);
  s.Post(".*", handle);
}

ApiServer::~ApiServer() { stop(); }

bool ApiServer::bind(int port) {
  port_ = port;
  impl_->handler.port = port;
  return impl_->server.bind_to_port("127.0.0.1", port);
}

void ApiServer::serve() { impl_->server.listen_after_bind(); }
void ApiServer::stop() { impl_->server.stop(); }
bool ApiServer::running() const { return impl_->server.is_running(); }

bool port_bindable(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  socket_options(fd);  // the same options the server binds with
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace vyr
