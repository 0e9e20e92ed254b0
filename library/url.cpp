/*
 * Splits an http or https address into a UrlTarget, tells whether a host is this computer, and
 * builds the Host header for a target. An IPv6 host loses its brackets in parse_http_url and gets
 * them back in host_header, which knows it by its colons. No state is kept between calls.
 */
#include "library/url.h"

#include <string_view>

#include "library/text.h"

namespace vyr {

namespace {

// `prefix` must be in lower case already, since only the text is lowered.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && ascii_lower(s.substr(0, prefix.size())) == prefix;
}

}  // namespace

bool parse_http_url(const std::string& url, UrlTarget& t, bool allow_query) {
  std::string_view rest = url;
  // Reset first, so nothing of an earlier parse stays; a false later on may leave some fields set.
  t = UrlTarget{};
  if (starts_with_ci(rest, "https://")) {
    t.https = true;
    rest.remove_prefix(8);
  } else if (starts_with_ci(rest, "http://")) {
    rest.remove_prefix(7);
  } else {
    return false;
  }
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (allow_query) {
    path = path.substr(0, path.find('#'));
    if (path.find_first_of(" \t\r\n") != std::string_view::npos) return false;
  } else if (path.find_first_of("?#") != std::string_view::npos) {
    return false;
  }
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  std::string_view port_text;
  if (authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    t.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port_text = after.substr(1);
    }
  } else {
    // A colon with nothing after it, as in "host:", leaves the scheme's own port.
    size_t colon = authority.rfind(':');
    t.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
  }
  if (t.host.empty()) return false;
  t.port = t.https ? 443 : 80;
  if (!port_text.empty()) {
    int p = 0;
    for (char c : port_text) {
      // Tested before each digit is added, so p never passes 655359 and a long run of digits
      // cannot overflow.
      if (c < '0' || c > '9' || p > 65535) return false;
      p = p * 10 + (c - '0');
    }
    if (p < 1 || p > 65535) return false;
    t.port = p;
  }
  t.prefix = std::string(path);
  if (allow_query && !t.prefix.empty() && t.prefix.front() == '?') t.prefix = "/" + t.prefix;
  return true;
}

bool is_loopback_host(const std::string& host) {
  std::string h = ascii_lower(host);
  if (h == "localhost" || h == "::1") return true;
  // 127.0.0.0/8, written as four numbers.
  if (h.rfind("127.", 0) != 0) return false;
  int dots = 0;
  // A name such as "127.example.com" has the right start but fails here at its first letter.
  for (char c : h) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return false;
  }
  return dots == 3;
}

std::string host_header(const UrlTarget& t) {
  std::string h = t.host.find(':') != std::string::npos ? "[" + t.host + "]" : t.host;
  if (t.port != (t.https ? 443 : 80)) h += ":" + std::to_string(t.port);
  return h;
}

}  // namespace vyr
