// Splitting http(s) addresses, shared by the clients of outside services.
#pragma once

#include <string>

namespace vyr {

struct UrlTarget {
  bool https = false;
  std::string host;    // without brackets
  int port = 0;
  std::string prefix;  // path (and, where allowed, query) of the address: "" or "/..."
};

// Splits an http(s) address of a host into its parts; false for anything
// else (another scheme, user info, a bad port). A query is kept in `prefix`
// only with `allow_query`; a fragment is dropped then.
bool parse_http_url(const std::string& url, UrlTarget& t, bool allow_query = false);

// localhost, ::1 or 127.x.x.x: an address that never leaves this computer.
bool is_loopback_host(const std::string& host);

// The Host header for the target: the port only when not the scheme's own.
std::string host_header(const UrlTarget& t);

}  // namespace vyr
