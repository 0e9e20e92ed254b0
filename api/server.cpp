#include "api/server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/sockets.h"

namespace vyr {

namespace {

// What a request may send before its route is known: the request line and
// the headers. Browsers send a few KB; cookies that other servers on this
// machine set for 127.0.0.1 can add more.
constexpr size_t kHeadLimit = 256 * 1024;

// Bytes on the wire for a body of at most `limit` bytes: chunk framing and
// trailers come on top of the body itself.
size_t wire_allowance(size_t limit) { return limit * 2 + 64 * 1024; }

// A connection's input with a cap on the bytes taken from it: the head
// first, then, once the route is known, what its body limit allows. So no
// request, however it is framed (chunks, no length, endless headers), makes
// the server hold more than its route takes. Reads go through a buffer, as
// the library reads the head a byte at a time.
class CappedStream : public httplib::Stream {
 public:
  // Lets `more` bytes in beyond what has been received so far.
  void allow(size_t more) { cap_ = received_ + more; }
  bool over_cap() const { return over_; }
  size_t received() const { return received_; }

  bool is_readable() const override { return pos_ < len_ || wait_readable(); }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ == len_) {
      if (received_ >= cap_) {
        over_ = true;
        return -1;
      }
      if (!wait_readable()) return -1;
      ssize_t n = fill(buf_, std::min(sizeof buf_, cap_ - received_));
      if (n <= 0) return n;
      received_ += static_cast<size_t>(n);
      pos_ = 0;
      len_ = static_cast<size_t>(n);
    }
    size_t n = std::min(size, len_ - pos_);
    std::memcpy(ptr, buf_ + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

 protected:
  virtual bool wait_readable() const = 0;
  virtual ssize_t fill(char* buf, size_t size) = 0;

 private:
  char buf_[8192];
  size_t pos_ = 0, len_ = 0;
  size_t received_ = 0;
  size_t cap_ = kHeadLimit;
  bool over_ = false;
};

using platform::poll_socket;

void describe(socket_t sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  int r = peer ? getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
               : getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  if (r != 0 || addr.ss_family != AF_INET) return;
  auto* in = reinterpret_cast<sockaddr_in*>(&addr);
  char text[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) ip = text;
  port = ntohs(in->sin_port);
}

class SocketStream final : public CappedStream {
 public:
  SocketStream(socket_t sock, int read_ms, int write_ms) : sock_(sock), read_ms_(read_ms), write_ms_(write_ms) {}

  bool is_writable() const override { return poll_socket(sock_, POLLOUT, write_ms_); }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do n = ::send(sock_, ptr, static_cast<int>(size), platform::send_flags);
    while (n < 0 && platform::interrupted());
    return n;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { describe(sock_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { describe(sock_, false, ip, port); }
  socket_t socket() const override { return sock_; }

 protected:
  bool wait_readable() const override { return poll_socket(sock_, POLLIN, read_ms_); }
  ssize_t fill(char* buf, size_t size) override {
    ssize_t n;
    do n = ::recv(sock_, buf, static_cast<int>(size), 0);
    while (n < 0 && platform::interrupted());
    return n;
  }

 private:
  socket_t sock_;
  int read_ms_, write_ms_;
};

// One request from a string, its reply into another.
class StringStream final : public CappedStream {
 public:
  explicit StringStream(std::string_view in) : in_(in) {}
  std::string out;

  bool is_writable() const override { return true; }
  ssize_t write(const char* ptr, size_t size) override {
    out.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  socket_t socket() const override { return INVALID_SOCKET; }

 protected:
  bool wait_readable() const override { return at_ < in_.size(); }
  ssize_t fill(char* buf, size_t size) override {
    size_t n = std::min(size, in_.size() - at_);
    std::memcpy(buf, in_.data() + at_, n);
    at_ += n;
    return static_cast<ssize_t>(n);
  }

 private:
  std::string_view in_;
  size_t at_ = 0;
};

// Closing a connection whose client still sends (a refused body) would reset
// it, and the client could lose the reply it has not read yet. So the input
// is read and dropped until the client closes too, for a short while at most.
void discard_input(socket_t sock) {
  using clock = std::chrono::steady_clock;
  const auto until = clock::now() + std::chrono::seconds(2);
  char buf[16384];
  while (clock::now() < until && poll_socket(sock, POLLIN, 200)) {
    ssize_t n = ::recv(sock, buf, sizeof buf, 0);
    if (n <= 0 && !(n < 0 && platform::interrupted())) break;
  }
}

// The stream of the request this thread serves (one connection per thread).
thread_local CappedStream* CURRENT_STREAM = nullptr;

// Serves each connection on a thread of its own, so a slow request never
// holds up the page's heartbeat. Each thread keeps the server it serves for
// alive: one may still be answering when its owner stops and goes away.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  explicit ThreadPerConnection(std::weak_ptr<void> owner) : owner_(std::move(owner)) {}
  void enqueue(std::function<void()> fn) override {
    // Captures end in reverse order: the task before the server it runs on.
    std::thread([keep = owner_.lock(), fn = std::move(fn)] { fn(); }).detach();
  }
  void shutdown() override {}

 private:
  std::weak_ptr<void> owner_;
};

// The library's server, reading each connection through a CappedStream and
// answering one request per connection.
class CappedServer : public httplib::Server {
 public:
  bool serve(CappedStream& s) {
    bool closed = false;
    CURRENT_STREAM = &s;
    bool ok = process_request(s, true, closed, nullptr);
    CURRENT_STREAM = nullptr;
    return ok;
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    auto ms = [](time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); };
    SocketStream s(sock, ms(read_timeout_sec_, read_timeout_usec_), ms(write_timeout_sec_, write_timeout_usec_));
    bool ok = serve(s);
    ::shutdown(sock, platform::shut_write);
    discard_input(sock);
    platform::close_socket(sock);
    return ok;
  }
};

// A port that another socket listens on must fail to bind, which the
// single-instance probe and the port choice rely on.
void socket_options(socket_t sock) { platform::exclusive_port(sock); }

// The client's Accept-Encoding, out of the HTTP library's sight (see the
// pre-routing handler).
constexpr const char* HELD_ACCEPT_ENCODING = "X-Vyr-Held-Accept-Encoding";

// Query parameters come from the URL alone: the body never counts as a form.
Request to_request(const httplib::Request& in) {
  Request r;
  r.method = in.method;
  r.path = in.path;
  for (const auto& [k, v] : in.params) r.query.emplace_back(k, v);
  for (const auto& [k, v] : in.headers) r.headers.emplace(k == HELD_ACCEPT_ENCODING ? "Accept-Encoding" : k, v);
  return r;
}

void fill_response(Reply rep, httplib::Response& out) {
  out.status = rep.status;
  for (const auto& [k, v] : rep.headers) out.set_header(k.c_str(), v);
  if (rep.status == 304) return;
  out.set_content(std::move(rep.body), rep.content_type.c_str());
}

}  // namespace

struct ApiServer::Impl {
  Impl(Handler& h, DispatchFn d) : handler(h), dispatch(d) {}
  Handler& handler;
  DispatchFn dispatch;
  std::atomic<int> port{0};
  socket_t listen_sock = platform::no_socket;  // the socket the server last bound
  CappedServer server;
};

ApiServer::ApiServer(Handler& h, DispatchFn dispatch_fn) : impl_(std::make_shared<Impl>(h, dispatch_fn)) {
  // The handlers below run on connection threads, which keep the Impl alive
  // (not this object, which may be gone by then).
  Impl* self = impl_.get();
  auto& s = impl_->server;
  s.new_task_queue = [owner = std::weak_ptr<void>(impl_)] { return new ThreadPerConnection(owner); };
  s.set_socket_options([self](socket_t sock) {
    socket_options(sock);
    self->listen_sock = sock;
  });
  s.set_read_timeout(10);
  s.set_write_timeout(10);

  // Everything the request line and headers can settle is settled before the
  // body is read, so a refused request costs no memory.
  auto refusal = [self](const httplib::Request& in) { return admit_request(self->handler, to_request(in), self->port); };
  s.set_expect_100_continue_handler([refusal](const httplib::Request& in, httplib::Response& out) {
    auto refused = refusal(in);
    if (!refused) return 100;
    int status = refused->status;
    fill_response(std::move(*refused), out);
    return status;
  });
  s.set_pre_routing_handler([refusal](const httplib::Request& in, httplib::Response& out) {
    // The request is the server's own object, not const.
    auto& req = const_cast<httplib::Request&>(in);
    // Everything goes over loopback, where compressing only costs time: the
    // library's brotli runs at its slowest setting and needs seconds for the
    // page or the list of a large library. Without the header the reply is
    // sent as it is. The routes still see what the client accepts (under
    // another name here, which to_request turns back), so one that keeps a
    // compressed reply can send it.
    const std::string accepted = in.get_header_value("Accept-Encoding");
    req.headers.erase("Accept-Encoding");
    req.headers.erase(HELD_ACCEPT_ENCODING);
    if (!accepted.empty()) req.set_header(HELD_ACCEPT_ENCODING, accepted);
    // Every route reads its body as the bytes it was sent: without a type
    // the library parses no form and no multipart parts out of it.
    req.headers.erase("Content-Type");
    if (auto refused = refusal(in)) {
      fill_response(std::move(*refused), out);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (in.method == "POST") {
      // A request without a length or chunks has no body, rather than one
      // that lasts until the client hangs up.
      if (!in.has_header("Content-Length") && !in.has_header("Transfer-Encoding"))
        req.set_header("Content-Length", "0");
      const Route* route = find_route(in.method, in.path);  // admitted, so there is one
      if (CURRENT_STREAM && route) CURRENT_STREAM->allow(wire_allowance(route->max_body));
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  auto run = [self](Request r, httplib::Response& out) {
    Reply rep;
    try {
      rep = self->dispatch(self->handler, r);
    } catch (const std::exception&) {
      rep = send(500, "", "text/plain");
    }
    fill_response(std::move(rep), out);
  };
  s.Get(".*", [run](const httplib::Request& in, httplib::Response& out) { run(to_request(in), out); });
  s.Post(".*", [run](const httplib::Request& in, httplib::Response& out, const httplib::ContentReader& reader) {
    const Route* route = find_route(in.method, in.path);
    if (!route) return fill_response(not_found(), out);
    const size_t limit = route->max_body;
    std::string body;
    bool too_large = false;
    bool complete = reader([&](const char* data, size_t n) {
      if (n > limit - body.size()) {
        too_large = true;
        return false;
      }
      body.append(data, n);
      return true;
    });
    if (too_large || (CURRENT_STREAM && CURRENT_STREAM->over_cap())) return fill_response(text(413, "too large"), out);
    if (!complete) return fill_response(text(400, "bad request"), out);
    Request r = to_request(in);
    r.body = std::move(body);
    run(std::move(r), out);
  });
}

ApiServer::~ApiServer() { stop(); }

bool ApiServer::bind(int port) {
  port_ = port;
  impl_->port = port;
  impl_->handler.port = port;
  if (!impl_->server.bind_to_port("127.0.0.1", port)) return false;
  // The library listens with a queue of five pending connections. When more
  // arrive at once than the accepting thread takes in, the kernel drops the
  // extra handshakes, and a client that had already sent its request can see
  // its connection reset. Listening again on the bound socket only makes the
  // queue longer.
  ::listen(impl_->listen_sock, SOMAXCONN);
  return true;
}

void ApiServer::serve() {
  auto keep = impl_;
  keep->server.listen_after_bind();
}
void ApiServer::stop() { impl_->server.stop(); }
bool ApiServer::running() const { return impl_->server.is_running(); }

std::string ApiServer::serve_bytes(std::string_view request, int port, size_t* consumed) {
  port_ = port;
  impl_->port = port;
  StringStream s(request);
  impl_->server.serve(s);
  if (consumed) *consumed = s.received();
  return std::move(s.out);
}

bool port_bindable(int port) {
  socket_t fd = platform::tcp_socket(false);
  if (fd == platform::no_socket) return false;
  socket_options(fd);  // the same options the server binds with
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  platform::close_socket(fd);
  return ok;
}

}  // namespace vyr
