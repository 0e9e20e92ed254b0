// Plain request and reply values. Handlers take and return these, so they can
// be tested without sockets; server.cpp converts to and from the HTTP library.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/json.h"

namespace vyr {

struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

struct Request {
  std::string method;  // "GET" or "POST"
  std::string path;    // without the query
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
  std::map<std::string, std::string, CaseLess> headers;
  std::string body;

  // First value of a query parameter; nullopt when missing or empty.
  std::optional<std::string> param(const std::string& name) const;
  std::string header(const std::string& name) const;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "text/html; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
};

// The one reply helper: Cache-Control "public, max-age=N" with a cache time,
// otherwise "no-store".
Reply send(int status, std::string body, std::string content_type = "text/html; charset=utf-8",
           int cache_seconds = -1);
Reply text(int status, std::string body);          // text/plain
Reply ok();                                        // 200 "ok"
Reply json_reply(const json& j, int status = 200);  // application/json
Reply not_found();                                  // 404, empty text/plain

// Query and body readers.
int _index(const Request& r);                    // "i", -1 when missing or bad
long long _num(const Request& r);                // "n", 0 when missing or bad
long long _id(const Request& r);                 // "id", -1 when missing or bad
std::string _role(const Request& r);             // "role", "logo" by default
std::string _body(const Request& r);             // "" unless valid UTF-8
bool _bool_v(const Request& r);                  // "v": "0"/"false" false, else true

// Whole-string integer parse (optional sign); nullopt for anything else.
std::optional<long long> parse_int(const std::string& s);

}  // namespace vyr
