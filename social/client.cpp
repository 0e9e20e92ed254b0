/*
 * Carries one prepared SocialRequest over HTTP and reports the outcome either as a SocialAnswer or
 * as a SocialError. Callers pass the address through base_url_rule and escape path parts with
 * encode_segment beforehand, because the HTTP client is told not to encode the path. social_send
 * parses the address and checks the transport before it builds a client, gathers the body under a
 * size and a time limit, then lets the status decide between returning and throwing. Decoding is a
 * separate step, so a picture can be fetched without being parsed as JSON. The time-outs are the
 * shared state here, guarded by their own mutex.
 */
#include "social/client.h"

#include <httplib.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "library/text.h"
#include "library/url.h"

namespace vyr {

namespace {

std::mutex timeouts_lock;
SocialTimeouts timeouts;

// `prefix` must be given in lower case, since only `s` is lowered before the comparison.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && ascii_lower(s.substr(0, prefix.size())) == prefix;
}

template <class Rep, class Period>
double seconds(std::chrono::duration<Rep, Period> d) {
  return std::chrono::duration<double>(d).count();
}

void set_timeouts(httplib::ClientImpl& c, double timeout) {
  // Fractions of a second survive the cast: 0.5 becomes 500000 microseconds. Connecting, reading
  // and writing each get the full allowance, so these settings alone do not limit the total.
  auto d = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::duration<double>(timeout));
  c.set_connection_timeout(d);
  c.set_read_timeout(d);
  c.set_write_timeout(d);
}

[[noreturn]] void unexpected() { throw SocialError("Unexpected reply from the server"); }

}  // namespace

SocialTimeouts social_timeouts() {
  std::lock_guard lk(timeouts_lock);
  return timeouts;
}

void set_social_timeouts(SocialTimeouts t) {
  std::lock_guard lk(timeouts_lock);
  timeouts = t;
}

std::string base_url_rule(std::string_view raw) {
  std::string s = trim(raw);
  while (!s.empty() && s.back() == '/') s.pop_back();
  if (s.empty() || starts_with_ci(s, "http://") || starts_with_ci(s, "https://")) return s;
  bool local = starts_with_ci(s, "127.0.0.1") || starts_with_ci(s, "localhost") || starts_with_ci(s, "[::1]");
  return (local ? "http://" : "https://") + s;
}

std::string encode_segment(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // The bytes are read as unsigned: a negative char would make the shift below index outside
  // `hex`.
  for (unsigned char c : s) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first: "/" is 0x2F, so the digits are hex[2] and hex[15], giving %2F.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string error_message(int status, std::string_view body) {
  // A body that is not JSON, or whose `detail` is missing, empty or of another shape, falls
  // through to the last line: an HTML page sent with 502 gives "Server error 502".
  json j = parse_or_discard(body);
  if (!j.is_discarded() && j.is_object()) {
    auto d = j.find("detail");
    if (d != j.end()) {
      if (d->is_string() && !d->get_ref<const std::string&>().empty()) return d->get<std::string>();
      if (d->is_array() && !d->empty() && d->front().is_object()) {
        auto m = d->front().find("msg");
        if (m != d->front().end() && m->is_string() && !m->get_ref<const std::string&>().empty())
          return m->get<std::string>();
      }
    }
  }
  return "Server error " + std::to_string(status);
}

SocialRequest json_request(const std::string& method, const std::string& path, const std::optional<json>& body,
                           double timeout) {
  SocialRequest r;
  r.method = method;
  r.path = path;
  // Invalid UTF-8 is replaced while writing; the default handler would throw a JSON exception,
  // which callers catching SocialError would miss.
  if (body) r.body = body->dump(-1, ' ', false, json::error_handler_t::replace);
  r.timeout = timeout;
  return r;
}

SocialAnswer social_send(const std::string& base, const std::string& token, std::uint64_t token_gen,
                         const SocialRequest& req) {
  if (base.empty()) throw SocialError("No server address set");
  UrlTarget t;
  if (!parse_http_url(base, t)) throw SocialError("Cannot reach " + base);
  // A session token and a password only travel encrypted, unless they never
  // leave this computer.
  if (!t.https && !is_loopback_host(t.host))
    throw SocialError("Use an https:// address for a server on another computer");

  std::unique_ptr<httplib::ClientImpl> client;
  if (t.https) {
    // Verification stays on and uses the system's certificate store.
    auto ssl = std::make_unique<httplib::SSLClient>(t.host, t.port);
    ssl->enable_server_certificate_verification(true);
    client = std::move(ssl);
  } else {
    client = std::make_unique<httplib::ClientImpl>(t.host, t.port);
  }
  client->set_keep_alive(false);
  client->set_follow_location(false);  // a redirect must not carry the token elsewhere
  client->set_url_encode(false);       // the path is encoded already
  set_timeouts(*client, req.timeout);

  httplib::Request hr;
  hr.method = req.method;
  hr.path = t.prefix + req.path;
  hr.headers.emplace("Host", host_header(t));
  hr.headers.emplace("User-Agent", SOCIAL_USER_AGENT);
  hr.headers.emplace("Content-Type", req.content_type);
  hr.headers.emplace("Accept-Encoding", "identity");
  if (!token.empty()) hr.headers.emplace("Authorization", "Bearer " + token);
  if (req.body) hr.body = *req.body;

  const auto started = std::chrono::steady_clock::now();
  // Measures the whole exchange. A server that sends a few bytes now and then never trips the read
  // time-out, so the receiver checks this after each piece.
  auto overdue = [&] { return seconds(std::chrono::steady_clock::now() - started) >= req.timeout; };
  std::string body;
  bool too_big = false, too_slow = false;
  hr.content_receiver = [&](const char* data, size_t n, uint64_t, uint64_t) {
    // Tested before appending, so `body` never grows past the limit; an answer of exactly
    // max_answer bytes still passes. Returning false makes httplib stop with Error::Canceled.
    if (body.size() + n > req.max_answer) {
      too_big = true;
      return false;
    }
    body.append(data, n);
    if (overdue()) {
      too_slow = true;
      return false;
    }
    return true;
  };

  httplib::Response res;
  httplib::Error err = httplib::Error::Success;
  bool sent = client->send(hr, res, err);
  if (!sent || err != httplib::Error::Success) {
    switch (err) {
      // No usable connection came about, a refused certificate included, so the message names the
      // address.
      case httplib::Error::Connection:
      case httplib::Error::ConnectionTimeout:
      case httplib::Error::BindIPAddress:
      case httplib::Error::SSLConnection:
      case httplib::Error::SSLLoadingCerts:
      case httplib::Error::SSLServerVerification:
        throw SocialError("Cannot reach " + base);
      // With a time-out of 12 the boundary is 11.4 seconds: a read failing after 11.5 counts as
      // too slow, one failing after 3 as an unexpected reply.
      case httplib::Error::Read:
      case httplib::Error::Write:
        // A read that waited out the whole time-out met a silent server; one
        // that ended sooner met a broken connection.
        if (too_slow || seconds(std::chrono::steady_clock::now() - started) >= req.timeout * 0.95)
          throw SocialError("The server took too long to answer");
        unexpected();
      case httplib::Error::Canceled:
        if (too_slow && !too_big) throw SocialError("The server took too long to answer");
        unexpected();
      default:
        unexpected();
    }
  }
  // Redirects end here too, as they are not followed.
  if (res.status < 200 || res.status >= 300) throw SocialError(error_message(res.status, body), res.status, token_gen);
  SocialAnswer a;
  a.status = res.status;
  a.body = std::move(body);
  a.content_type = res.get_header_value("Content-Type");
  return a;
}

json decode_answer(const SocialAnswer& a) {
  // Whitespace alone counts as an empty body, so a success without content gives null instead of a
  // parse error.
  if (a.body.find_first_not_of(" \t\r\n") == std::string::npos) return nullptr;
  json j = parse_or_discard(a.body);
  if (j.is_discarded()) unexpected();
  return j;
}

}  // namespace vyr
