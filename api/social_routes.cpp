/*
 * Answers the page's requests about the social account: sign-in, profile, friends, privacy,
 * sharing and pictures. Routes that act on a signed-in account hand a lambda or function to
 * with_sign_in, which looks for a token, runs the call and turns a SocialError into a JSON
 * refusal. Those lambdas throw SocialError for bad input as well, so both kinds of refusal leave
 * by the same path. Signing in and registering share start_session, and the picture route answers
 * with bytes or 404 instead of JSON.
 */
#include "api/social_routes.h"

#include <functional>

#include "library/text.h"
#include "play/running.h"
#include "social/social.h"

namespace vyr {

namespace {

Reply failure(const std::string& message) { return json_reply({{"ok", false}, {"error", message}}); }

// {"ok": true} followed by the members of `result`.
Reply success(const json& result = json::object()) {
  json out = {{"ok", true}};
  // Merged at the top level: a "status" member gives {"ok": true, "status": ...}, and a result
  // that is not an object gives plain {"ok": true}.
  if (result.is_object())
    for (const auto& [k, v] : result.items()) out[k] = v;
  return json_reply(out);
}

bool signed_in() { return !social_account().token.empty(); }

// The common path of the routes that need a sign-in: a token the service
// rejects is removed, so the page's next status read shows a signed-out
// account.
Reply with_sign_in(const std::function<json()>& call) {
  // Looks only for a stored token; whether the service still accepts it shows when the call runs.
  if (!signed_in()) return failure("Not signed in");
  try {
    return success(call());
  } catch (const SocialError& e) {
    // Codes other than 401 leave the token in place, so a passing failure does not sign the user
    // out here.
    if (e.code == 401) forget_rejected_token(e.token_gen);
    return failure(e.what());
  }
}

// Null stands for both unreadable text and JSON of another kind, such as [1]. An empty {} is still
// an object, so callers can tell a bad body from missing members with is_null().
json body_object(const Request& r) {
  json j = parse_or_discard(_body(r));
  return !j.is_discarded() && j.is_object() ? j : json();
}

// The match is exact: "0" and "false" give false, "False" or an empty value gives true, and an
// absent parameter gives `dflt`.
bool flag(const Request& r, const char* name, bool dflt) {
  auto v = r.param(name);
  if (!v) return dflt;
  return !(*v == "0" || *v == "false");
}

// Does not go through with_sign_in, since no token exists before the first sign-in. A malformed
// body gets a 400, while a missing field gets a message the page can show.
Reply start_session(const Request& r, bool registering) {
  json b = body_object(r);
  if (b.is_null()) return text(400, "bad request");
  std::string username = trim(str_or(b, "username"));
  // Not trimmed, unlike the username, because blanks can be part of a password.
  std::string password = str_or(b, "password");
  if (username.empty() || password.empty()) return failure("Enter a username and password");
  try {
    json status = registering
                      ? social_register(str_or(b, "url"), username, password, trim(str_or(b, "display_name")))
                      : social_login(str_or(b, "url"), username, password);
    return success({{"status", status}});
  } catch (const SocialError& e) {
    return failure(e.what());
  }
}

}  // namespace

Reply route_social(Handler&, const Request& r) { return json_reply(social_status(flag(r, "check", false))); }

Reply route_social_server(Handler&, const Request& r) { return json_reply(social_set_server(trim(_body(r)))); }

Reply route_social_login(Handler&, const Request& r) { return start_session(r, false); }
Reply route_social_register(Handler&, const Request& r) { return start_session(r, true); }

Reply route_social_logout(Handler&, const Request&) { return success({{"status", social_logout()}}); }

Reply route_social_profile(Handler&, const Request&) {
  return with_sign_in([] { return json{{"profile", social_profile()}}; });
}

Reply route_social_code(Handler&, const Request&) {
  return with_sign_in([] { return json{{"code", str_or(social_friend_code(), "code")}}; });
}

// The overview goes out unwrapped, so its members land beside "ok"; the profile and presence
// routes put their results under a name.
Reply route_social_friends(Handler&, const Request&) { return with_sign_in(social_friends_overview); }

Reply route_social_presence(Handler&, const Request&) {
  return with_sign_in([] { return json{{"friends", social_presence()}}; });
}

Reply route_social_privacy(Handler&, const Request&) { return with_sign_in(social_get_privacy); }

Reply route_social_set_privacy(Handler&, const Request& r) {
  return with_sign_in([&] {
    json b = body_object(r);
    if (b.is_null()) throw SocialError("Bad request");
    // Null means the setting was not sent, which differs from false: {"share_online_status": 0}
    // becomes false for the first argument and null for the second.
    auto member = [&](const char* k) { return b.contains(k) ? json(json_truthy(b[k])) : json(); };
    json settings = social_set_privacy(member("share_online_status"), member("share_current_title"));
    // Reached only when the change went through, because a throw above skips it.
    PRESENCE_WAKE.set();
    return json{{"settings", settings}};
  });
}

Reply route_social_title_share(Handler&, const Request& r) {
  return with_sign_in([&] {
    auto key = r.param("key");
    if (!key) throw SocialError("Bad request");
    json out;
    // Only "clear" removes the choice; any other `op`, or none, sets it.
    if (r.param("op").value_or("set") == "clear") {
      social_clear_title_share(*key);
      out = {{"cleared", true}};
    } else {
      const bool share = flag(r, "share", true);
      json answer = social_set_title_share(*key, share, r.param("name").value_or(""));
      // The service's own answer wins; the requested value is echoed only when the answer has no
      // "share".
      out = {{"share", answer.is_object() && answer.contains("share") ? answer["share"] : json(share)}};
    }
    PRESENCE_WAKE.set();
    return out;
  });
}

Reply route_social_name(Handler&, const Request& r) {
  // White space runs become one blank, as the name shows on one line.
  std::u32string name;
  for (char32_t c : utf8_decode(_body(r))) {
    if (is_space_cp(c)) {
      // A blank is added only after a non-blank character, so leading white space vanishes and a
      // run leaves at most one blank at the end, which trim removes: "  Ann \n Lee " becomes "Ann
      // Lee".
      if (!name.empty() && name.back() != U' ') name += U' ';
    } else {
      name += c;
    }
  }
  // Trimmed before the cut, so the outer blank does not use up one of the 64 characters.
  std::string clean = cut_chars(trim(utf8_encode(name)), 64);
  if (clean.empty()) return failure("Enter a display name");
  return with_sign_in([&] { return json{{"profile", social_set_display_name(clean)}}; });
}

Reply route_social_upload(Handler&, const Request& r) {
  // The declared length is judged before anything else, so an oversized
  // picture is refused without looking further.
  long long declared = static_cast<long long>(r.body.size());
  // Without the header the received size counts; a header that is not a number counts as 0 and is
  // refused on the next line.
  if (r.headers.count("Content-Length")) declared = parse_int(r.header("Content-Length")).value_or(0);
  if (declared <= 0) return failure("No image received");
  if (declared > SOCIAL_UPLOAD_MAX) return failure("Image must be smaller than 8 MB");
  // Catches a request whose header announces bytes while the body holds none.
  if (r.body.empty()) return failure("No image received");
  const std::string kind = r.param("kind").value_or("avatar");
  const std::string name = cut_chars(r.param("name").value_or("upload"), 120);
  const std::string type = r.param("type").value_or("application/octet-stream");
  return with_sign_in([&] { return json{{"profile", social_set_image(kind, r.body, name, type)}}; });
}

Reply route_social_clear_image(Handler&, const Request& r) {
  return with_sign_in([&] { return json{{"profile", social_clear_image(r.param("kind").value_or("avatar"))}}; });
}

Reply route_social_add_friend(Handler&, const Request& r) {
  return with_sign_in([&] {
    std::string code = trim(_body(r));
    if (code.empty()) throw SocialError("Enter a friend code");
    json answer = social_add_friend(code);
    return json{{"result", str_or(answer, "result")}, {"user", answer.contains("user") ? answer["user"] : json()}};
  });
}

Reply route_social_friend_op(Handler&, const Request& r) {
  return with_sign_in([&] {
    auto op = r.param("op");
    auto id = r.param("id");
    if (!op || !id) throw SocialError("Bad request");
    social_friend_op(*op, *id);
    // Nothing to report beyond success, so the page gets just {"ok": true}.
    return json::object();
  });
}

// Handles its own errors because the caller expects a picture: being signed out, a failed call and
// an unsuitable type all end as 404. Without `u` it asks for "me".
Reply route_social_image(Handler&, const Request& r) {
  if (!signed_in()) return not_found();
  try {
    auto [bytes, type] = social_image(r.param("kind").value_or("avatar"), r.param("u").value_or("me"));
    // Another user chose these bytes and they are served from this page's
    // own origin: only picture types go out, never sniffed, never scripted.
    std::string served = served_image_type(type);
    if (served.empty()) return not_found();
    // The browser may keep the picture for 86400 seconds, one day.
    Reply rep = send(200, std::move(bytes), served, 86400);
    rep.headers.emplace_back("X-Content-Type-Options", "nosniff");
    rep.headers.emplace_back("Content-Security-Policy", "default-src 'none'; sandbox");
    return rep;
  } catch (const SocialError&) {
    return not_found();
  }
}

}  // namespace vyr
