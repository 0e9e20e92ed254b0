// A stand-in for the social service on a loopback port: it records every
// request and answers in the service's shapes, with switches for failures.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/json.h"

namespace vyr::test {

struct Seen {
  std::string method;
  std::string target;  // as sent, still percent-encoded
  std::string path;    // decoded
  std::string body;
  std::map<std::string, std::string> headers;  // last value per name, names lower-cased
  json body_json() const;
  std::string header(const std::string& lower_name) const;
};

struct Canned {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

class FakeService {
 public:
  FakeService();  // plain HTTP
  // HTTPS with the given certificate and key files (PEM).
  FakeService(const std::filesystem::path& cert, const std::filesystem::path& key);
  ~FakeService();

  std::string url() const;  // http(s)://127.0.0.1:PORT
  int port() const { return port_; }

  std::vector<Seen> requests() const;
  std::vector<Seen> requests_to(const std::string& method, const std::string& path) const;
  size_t count(const std::string& method, const std::string& path) const;
  // Waits until `pred` holds for the recorded requests.
  bool wait_until(const std::function<bool(const std::vector<Seen>&)>& pred, double seconds = 15) const;
  void clear();

  // The token the service hands out and accepts; others get 401.
  void set_token(const std::string& t);
  // Answers a method and decoded path with a canned answer instead.
  void answer(const std::string& method, const std::string& path, Canned c);
  // Answers every request with a canned answer.
  void answer_all(Canned c);
  // Back to the usual answers.
  void reset_answers();
  // Waits this long before answering (interrupted when the fake stops).
  void stall(double seconds);

 private:
  void setup();
  void handle(const void* req, void* res);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  bool https_ = false;
};

// A self-signed certificate and its key written as PEM files, for the names
// given ("127.0.0.1", "localhost", "example.invalid"...).
void write_self_signed(const std::filesystem::path& cert, const std::filesystem::path& key,
                       const std::vector<std::string>& names);

}  // namespace vyr::test
