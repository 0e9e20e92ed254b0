// The HTTP server on 127.0.0.1 that serves the API.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "api/handler.h"

namespace vyr {

class ApiServer {
 public:
  using DispatchFn = Reply (*)(Handler&, const Request&);
  // `dispatch_fn` runs each admitted request (tests and fuzzing pass their own).
  explicit ApiServer(Handler& h, DispatchFn dispatch_fn = dispatch);
  ~ApiServer();
  // Binds 127.0.0.1:port; false when the port is taken (never shared).
  bool bind(int port);
  // Serves until stop(); call on its own thread.
  void serve();
  void stop();
  bool running() const;
  int port() const { return port_; }
  // Runs one request, given as the bytes a client would send, through the
  // same reading, checks and routing as a connection, as if served on
  // `port`; returns the bytes of the reply. `consumed`, when given, receives
  // how many of the request's bytes the server took in.
  std::string serve_bytes(std::string_view request, int port, size_t* consumed = nullptr);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
  int port_ = 0;
};

// True when a fresh stream socket can bind 127.0.0.1:port right now.
bool port_bindable(int port);

}  // namespace vyr
