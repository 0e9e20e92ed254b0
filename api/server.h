// The HTTP server on 127.0.0.1 that serves the API.
#pragma once

#include <memory>

#include "api/handler.h"

namespace vyr {

class ApiServer {
 public:
  explicit ApiServer(Handler& h);
  ~ApiServer();
  // Binds 127.0.0.1:port; false when the port is taken (never shared).
  bool bind(int port);
  // Serves until stop(); call on its own thread.
  void serve();
  void stop();
  bool running() const;
  int port() const { return port_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

// True when a fresh stream socket can bind 127.0.0.1:port right now.
bool port_bindable(int port);

}  // namespace vyr
