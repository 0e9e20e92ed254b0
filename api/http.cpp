/*
 * Builds replies and reads typed values out of requests. The reply helpers all end in send, which
 * sets the cache header. The query readers go through param, the numeric ones also through
 * parse_int, and turn missing or malformed input into a fixed default, so a route sees no parse
 * error.
 */
#include "api/http.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>

#include "library/session_log.h"
#include "library/text.h"

namespace vyr {

bool CaseLess::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::optional<std::string> Request::param(const std::string& name) const {
  // The first match decides: "i=&i=5" gives nullopt, because the empty first value ends the
  // search.
  for (const auto& [k, v] : query)
    if (k == name) return v.empty() ? std::nullopt : std::optional<std::string>(v);
  return std::nullopt;
}

std::string Request::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

Reply send(int status, std::string body, std::string content_type, int cache_seconds) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  r.headers.emplace_back("Cache-Control",
                         cache_seconds >= 0 ? "public, max-age=" + std::to_string(cache_seconds) : "no-store");
  return r;
}

Reply text(int status, std::string body) { return send(status, std::move(body), "text/plain; charset=utf-8"); }
Reply ok() { return text(200, "ok"); }
Reply json_reply(const json& j, int status) {
  // A reply never shows a packed session list as its bytes.
  if (holds_packed(j)) return json_reply(plain_copy(j), status);
  // With replace, invalid UTF-8 in a string becomes U+FFFD; the library's default handler would
  // throw instead.
  return send(status, j.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}
Reply not_found() { return text(404, ""); }

std::optional<long long> parse_int(const std::string& s) {
  std::string t = trim(s);
  if (t.empty()) return std::nullopt;
  size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (i >= t.size()) return std::nullopt;
  for (size_t k = i; k < t.size(); ++k)
    if (t[k] < '0' || t[k] > '9') return std::nullopt;
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // reject a good number.
  errno = 0;
  long long v = std::strtoll(t.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return v;
}

int _index(const Request& r) {
  auto v = r.param("i");
  if (!v) return -1;
  auto n = parse_int(*v);
  // The range is checked before narrowing, so the cast to int keeps the value: "3000000000" gives
  // -1, for which game_at returns null.
  if (!n || *n < -1 || *n > 1'000'000'000) return -1;
  return static_cast<int>(*n);
}

long long _num(const Request& r) {
  auto v = r.param("n");
  if (!v) return 0;
  return parse_int(*v).value_or(0);
}

long long _id(const Request& r) {
  auto v = r.param("id");
  if (!v) return -1;
  return parse_int(*v).value_or(-1);
}

std::string _role(const Request& r) { return r.param("role").value_or("logo"); }

std::string _body(const Request& r) { return utf8_valid(r.body) ? r.body : std::string(); }

bool _bool_v(const Request& r) {
  auto v = r.param("v");
  return !(v && (*v == "0" || *v == "false"));
}

}  // namespace vyr
