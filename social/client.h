// Talking to the social service: its one error type, the base-URL rule and
// the sending of one request. The operations on top are in social.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "library/json.h"

namespace vyr {

// Every failure of a social call: a message the page shows as it is, and the
// HTTP status of the service's answer (0 when there was none). `token_gen`
// names the sign-in whose token the call carried, so that a rejection only
// signs out that sign-in and never a newer one.
struct SocialError : std::runtime_error {
  explicit SocialError(const std::string& message, int code = 0, std::uint64_t token_gen = 0)
      : std::runtime_error(message), code(code), token_gen(token_gen) {}
  int code;
  std::uint64_t token_gen;
};

inline constexpr const char* SOCIAL_USER_AGENT = "VYR Library";
inline constexpr const char* SOCIAL_DEVICE_NAME = "VYR Library";

// The address used while none is saved. There is no public service to name
// here yet: until there is, the user sets the address when signing in.
inline constexpr const char* SOCIAL_DEFAULT_URL = "";

// Answers are read up to these sizes; anything longer is no answer of the
// service's (a JSON answer) or no profile picture (an image).
inline constexpr std::size_t SOCIAL_MAX_ANSWER = 8u << 20;
inline constexpr std::size_t SOCIAL_MAX_IMAGE = 16u << 20;

// Seconds a call may take: every call, an upload, the offline call at quit.
struct SocialTimeouts {
  double call = 12;
  double upload = 45;
  double offline = 4;
};
SocialTimeouts social_timeouts();
void set_social_timeouts(SocialTimeouts t);  // tests

// The base-URL rule: trimmed, trailing slashes removed, and a scheme added
// when there is none: http:// for this computer, https:// for any other.
std::string base_url_rule(std::string_view raw);

// One path segment: RFC 3986 unreserved characters stay, every other byte
// (UTF-8 of the text) becomes %XX, "/" and "?" included.
std::string encode_segment(std::string_view s);

struct SocialRequest {
  std::string method = "GET";
  std::string path;                          // appended to the base URL
  std::optional<std::string> body;           // none: no body at all
  std::string content_type = "application/json";
  double timeout = 12;
  std::size_t max_answer = SOCIAL_MAX_ANSWER;
};

// A JSON call: the body's text in UTF-8 when there is one.
SocialRequest json_request(const std::string& method, const std::string& path, const std::optional<json>& body,
                           double timeout);

struct SocialAnswer {
  int status = 0;
  std::string body;
  std::string content_type;  // "" when the service sent none
};

// Sends one request to `base` (already through the base-URL rule), with
// "Authorization: Bearer <token>" unless `token` is empty. A 2xx answer is
// returned; everything else throws SocialError with its message for the user.
SocialAnswer social_send(const std::string& base, const std::string& token, std::uint64_t token_gen,
                         const SocialRequest& req);

// The answer's JSON, or null for an empty body; "Unexpected reply from the
// server" when it is not JSON.
json decode_answer(const SocialAnswer& a);

// The message for an HTTP error answer: its `detail` text, the `msg` of the
// first entry of a `detail` list, or "Server error <status>".
std::string error_message(int status, std::string_view body);

}  // namespace vyr
