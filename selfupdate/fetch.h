// One GET from the update server: https with the system's certificates, or
// plain http to this computer only; redirects followed under the same rule.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace vyr {

struct FetchError : std::runtime_error {
  enum Kind { Unreachable, TooSlow, Status, Refused, Aborted };
  FetchError(Kind kind, const std::string& message) : std::runtime_error(message), kind(kind) {}
  Kind kind;
};

struct FetchOptions {
  double timeout = 12;         // seconds a connect or a read may wait
  double total_timeout = 0;    // seconds the whole answer may take; 0: no limit
  std::size_t max_body = 0;    // bytes of body accepted; 0: no limit
};

// GETs `url` with the program's User-Agent. `on_length` is told the body's
// Content-Length (-1 when the server sent none) before any data; `on_data`
// takes each block and returns false to stop (FetchError Aborted). Throws
// FetchError for every failure.
void fetch_url(const std::string& url, const FetchOptions& opt, const std::function<void(std::int64_t)>& on_length,
               const std::function<bool(const char*, std::size_t)>& on_data);

// The whole body as one text.
std::string fetch_text(const std::string& url, const FetchOptions& opt);

}  // namespace vyr
