/*
 * Fetches an address by GET and streams the body to a callback, following redirects itself so that
 * each new address passes the same scheme check as the first. Every hop builds a fresh client,
 * because host and scheme may change. Failures leave as FetchError with a kind and a message, and
 * fetch_text wraps the streaming call to collect a body in memory.
 */
#include "selfupdate/fetch.h"

#include <httplib.h>

#include <chrono>
#include <memory>

#include "library/paths.h"
#include "library/url.h"

namespace vyr {

namespace {

// Counts redirects, not requests: five are followed, so at most six requests go out.
constexpr int MAX_REDIRECTS = 5;

// Uses the steady clock, so setting the system time does not disturb the time-outs.
double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

UrlTarget target_of(const std::string& url) {
  UrlTarget t;
  if (!parse_http_url(url, t, true)) throw FetchError(FetchError::Refused, "The update address is not valid");
  // Whatever comes from the update server may end up running as this
  // program: it only travels encrypted and verified, unless it never leaves
  // this computer.
  if (!t.https && !is_loopback_host(t.host))
    throw FetchError(FetchError::Refused, "The update server must use an https:// address");
  // A request line needs a path, so an address without one asks for the root.
  if (t.prefix.empty()) t.prefix = "/";
  return t;
}

// A redirect's Location, made absolute against the address it came from.
std::string resolve(const UrlTarget& from, const std::string& location) {
  if (location.rfind("http://", 0) == 0 || location.rfind("https://", 0) == 0) return location;
  std::string origin = std::string(from.https ? "https://" : "http://") + host_header(from);
  // A location starting with "//" names a new host but keeps the current scheme. It must be tested
  // before the single slash, which would match it too.
  if (location.rfind("//", 0) == 0) return std::string(from.https ? "https:" : "http:") + location;
  if (!location.empty() && location.front() == '/') return origin + location;
  // The query goes first, as it may contain slashes of its own. From "/a/b.json?v=1/2", the
  // location "c.zip" gives "/a/c.zip".
  std::string base = from.prefix.substr(0, from.prefix.find('?'));
  return origin + base.substr(0, base.rfind('/') + 1) + location;
}

}  // namespace

// `on_length` is called once, before any data of a successful answer, with -1 when the length is
// missing or unreadable. `on_data` may return false to stop, which ends in an Aborted error. Data
// already delivered is not taken back when the transfer fails later, so callers must discard it on
// an exception.
void fetch_url(const std::string& first_url, const FetchOptions& opt, const std::function<void(std::int64_t)>& on_length,
               const std::function<bool(const char*, std::size_t)>& on_data) {
  const auto started = std::chrono::steady_clock::now();
  std::string url = first_url;
  for (int hop = 0;; ++hop) {
    UrlTarget t = target_of(url);
    const auto hop_started = std::chrono::steady_clock::now();
    std::unique_ptr<httplib::ClientImpl> client;
    if (t.https) {
      auto ssl = std::make_unique<httplib::SSLClient>(t.host, t.port);
      ssl->enable_server_certificate_verification(true);
      client = std::move(ssl);
    } else {
      client = std::make_unique<httplib::ClientImpl>(t.host, t.port);
    }
    // This limit applies to connecting and to single reads and writes. The limit for the whole
    // fetch is `total_timeout`, counted from `started` across all hops.
    auto wait = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::duration<double>(opt.timeout));
    client->set_connection_timeout(wait);
    client->set_read_timeout(wait);
    client->set_write_timeout(wait);
    client->set_keep_alive(false);
    client->set_follow_location(false);  // followed below, under the same rule
    client->set_url_encode(false);

    httplib::Request hr;
    hr.method = "GET";
    hr.path = t.prefix;
    hr.headers.emplace("Host", host_header(t));
    hr.headers.emplace("User-Agent", std::string("VYR Library ") + APP_VERSION);
    // Asks for an uncompressed body, so that the bytes counted and passed on are those of the file
    // itself.
    hr.headers.emplace("Accept-Encoding", "identity");

    bool redirect = false, told = false, stopped = false, too_big = false, too_slow = false;
    std::size_t got = 0;
    // Runs once the headers are in and before the body. Returning true even for an error or
    // redirect lets the request finish normally; `told` then stays false and the receiver drops
    // that body.
    hr.response_handler = [&](const httplib::Response& res) {
      redirect = res.status >= 300 && res.status < 400 && res.has_header("Location");
      if (redirect || res.status < 200 || res.status >= 300) return true;
      std::int64_t len = -1;
      if (res.has_header("Content-Length")) {
        try {
          len = std::stoll(res.get_header_value("Content-Length"));
        } catch (...) {
          len = -1;
        }
      }
      told = true;
      if (on_length) on_length(len);
      return true;
    };
    hr.content_receiver = [&](const char* data, size_t n, uint64_t, uint64_t) {
      if (!told) return true;  // an error or redirect page: not ours to keep
      got += n;
      // Zero means no limit, and a body of exactly `max_body` bytes still passes. The excess chunk
      // is refused before it reaches `on_data`.
      if (opt.max_body && got > opt.max_body) return !(too_big = true);
      // Checked only when data arrives; a server that sends nothing runs into the read time-out
      // instead.
      if (opt.total_timeout > 0 && since(started) >= opt.total_timeout) return !(too_slow = true);
      if (!on_data(data, n)) return !(stopped = true);
      return true;
    };

    httplib::Response res;
    httplib::Error err = httplib::Error::Success;
    bool sent = client->send(hr, res, err);
    if (!sent || err != httplib::Error::Success) {
      // A receiver that returns false also shows up as a failed send, so its own flags must be
      // looked at before the library's error code.
      if (stopped) throw FetchError(FetchError::Aborted, "");
      if (too_big) throw FetchError(FetchError::Refused, "The update server sent more than expected");
      if (too_slow) throw FetchError(FetchError::TooSlow, "The update server took too long to answer");
      switch (err) {
        case httplib::Error::Read:
        case httplib::Error::Write:
          // A read that waited out the whole time-out met a silent server; one
          // that ended sooner met a broken connection.
          if (since(hop_started) >= opt.timeout * 0.95)
            throw FetchError(FetchError::TooSlow, "The update server took too long to answer");
          throw FetchError(FetchError::Unreachable, "The connection to the update server broke off");
        default:
          throw FetchError(FetchError::Unreachable, "Could not reach the update server");
      }
    }
    if (redirect) {
      // The first request is hop 0, so the sixth redirect in a row fails here.
      if (hop >= MAX_REDIRECTS) throw FetchError(FetchError::Unreachable, "Could not reach the update server");
      url = resolve(t, res.get_header_value("Location"));
      continue;
    }
    // A 3xx answer without a Location header also ends here.
    if (res.status < 200 || res.status >= 300) throw FetchError(FetchError::Status, "Could not reach the update server");
    return;
  }
}

// Holds the whole body in memory, so `max_body` is what bounds it. A failed fetch throws, and a
// partial text is never returned.
std::string fetch_text(const std::string& url, const FetchOptions& opt) {
  std::string body;
  fetch_url(url, opt, nullptr, [&](const char* d, std::size_t n) {
    body.append(d, n);
    return true;
  });
  return body;
}

}  // namespace vyr
