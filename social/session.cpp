// Signing in and out, the account status and the service address.
#include <optional>

#include "social/social.h"

namespace vyr {

namespace {

// Ends the session at the service when it can, without waiting long for an
// answer that only tidies up the service's side, then forgets it here.
void sign_out(const SocialAccount& a, double timeout) {
  if (!a.token.empty()) {
    // A failed logout call is swallowed, since the local sign-out below must happen even when the
    // server is unreachable or refuses the token.
    try {
      social_send(a.base, a.token, a.gen, json_request("POST", "/api/v1/auth/logout", std::nullopt, timeout));
    } catch (const SocialError&) {
    }
  }
  // Runs without a token too, clearing any user id and display name left behind.
  drop_session();
}

// Saves the address; a different one ends the current session first.
std::string switch_server(const std::string& raw) {
  SocialAccount a = social_account();
  // Empty input keeps the current address and saves nothing.
  std::string base = raw.empty() ? a.base : base_url_rule(raw);
  if (base != a.base && !a.token.empty()) sign_out(a, social_timeouts().offline);
  if (!raw.empty()) social_save({{"url", base}});
  return base;
}

json start_session(const std::string& url, const std::string& path, json body, const std::string& typed_username) {
  // Happens before the credentials are tried: after a refused password the new address stays
  // saved, and a session at a different address has already ended.
  const std::string base = switch_server(url);
  SocialAnswer answer = social_send(base, "", 0, json_request("POST", path, body, social_timeouts().call));
  json j = decode_answer(answer);
  // Points into `j`, which must stay alive and unchanged until the token is stored.
  const json* tok = j.is_object() && j.contains("token") ? &j["token"] : nullptr;
  if (!tok || !tok->is_string() || tok->get_ref<const std::string&>().empty())
    throw SocialError("The server did not return a session");
  json user = j.contains("user") && j["user"].is_object() ? j["user"] : json::object();
  std::string username = str_or(user, "username");
  // The service's spelling of the user name wins over the typed one. A numeric id is kept as text,
  // so 42 becomes "42".
  json members = {{"username", username.empty() ? typed_username : username},
                  {"displayName", str_or(user, "display_name")},
                  {"userId", user.contains("id") && user["id"].is_number() ? user["id"].dump() : str_or(user, "id")}};
  // The address may have changed during the network call, and the token is only good for the
  // server that issued it.
  if (!store_session(base, tok->get<std::string>(), members))
    throw SocialError("The server address changed while signing in");
  return status_record(social_account());
}

}  // namespace

std::string social_url(const std::string& raw) {
  return raw.empty() ? social_account().base : base_url_rule(raw);
}

json social_set_server(const std::string& raw) {
  switch_server(raw);
  return status_record(social_account());
}

json social_login(const std::string& url, const std::string& username, const std::string& password) {
  json body = {{"username", username}, {"password", password}, {"device_name", SOCIAL_DEVICE_NAME}};
  return start_session(url, "/api/v1/auth/login", std::move(body), username);
}

json social_register(const std::string& url, const std::string& username, const std::string& password,
                     const std::string& display_name) {
  json body = {{"username", username}, {"password", password}};
  if (!display_name.empty()) body["display_name"] = display_name;
  return start_session(url, "/api/v1/auth/register", std::move(body), username);
}

json social_logout() {
  sign_out(social_account(), social_timeouts().call);
  return status_record(social_account());
}

json social_status(bool check) {
  SocialAccount a = social_account();
  // Without `check`, or when signed out, the answer comes from saved state with no network call.
  if (!check || a.token.empty()) return status_record(a);
  try {
    json me = decode_answer(
        social_send(a.base, a.token, a.gen, json_request("GET", "/api/v1/auth/me", std::nullopt, social_timeouts().call)));
    // With an empty object, each pick below falls back to the saved value, so an odd answer erases
    // nothing.
    if (!me.is_object()) me = json::object();
    auto pick = [&](const char* theirs, const char* ours) {
      std::string v = me.contains(theirs) && me[theirs].is_number() ? me[theirs].dump() : str_or(me, theirs);
      return v.empty() ? str_or(a.conf, ours) : v;
    };
    update_session(a.gen, {{"username", pick("username", "username")},
                           {"displayName", pick("display_name", "displayName")},
                           {"userId", pick("id", "userId")}});
    return status_record(social_account());
  } catch (const SocialError& e) {
    // Only a 401 ends the sign-in. After a time-out or a 500 the token stays, and the record
    // carries the message instead.
    if (e.code == 401) {
      forget_rejected_token(a.gen);
      return status_record(social_account());
    }
    return status_record(a, e.what());
  }
}

}  // namespace vyr
