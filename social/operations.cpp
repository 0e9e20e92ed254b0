// Profile, friends, privacy and presence: the calls made with the session
// token.
#include <optional>

#include "social/social.h"

namespace vyr {

namespace {

// Token, address and generation come from a single copy of the account, so a token is never paired
// with an address saved later. Being signed out is reported before anything touches the network.
SocialAnswer send_signed(SocialRequest req) {
  SocialAccount a = social_account();
  if (a.token.empty()) throw SocialError("Not signed in");
  return social_send(a.base, a.token, a.gen, req);
}

// Without a `body` argument the request has none at all. Callers that ignore the result still get
// an error when the reply is not JSON.
json call(const std::string& method, const std::string& path, const std::optional<json>& body = std::nullopt) {
  return decode_answer(send_signed(json_request(method, path, body, social_timeouts().call)));
}

// An empty answer decodes to null; turning that, or a list or plain value, into {} lets callers
// look up members without a type check.
json object_or_empty(json j) { return j.is_object() ? j : json::object(); }

// Accepts a bare list or one wrapped in an object: with member "friends", both [1] and
// {"friends":[1]} give [1]. Anything else gives [].
json list_or_empty(const json& j, const char* member = nullptr) {
  if (j.is_array()) return j;
  if (member && j.is_object() && j.contains(member) && j[member].is_array()) return j[member];
  return json::array();
}

// `kind` goes into the request path unescaped, so this check has to come before the path is built.
void check_kind(const std::string& kind) {
  if (kind != "avatar" && kind != "header") throw SocialError("Unknown image kind");
}

}  // namespace

json social_profile() { return object_or_empty(call("GET", "/api/v1/profile/me")); }

json social_set_display_name(const std::string& name) {
  // Copied before the call, so that `gen` is that of the sign-in current at the start. If it ends
  // while the request is under way, update_session discards the name.
  SocialAccount a = social_account();
  json profile = object_or_empty(call("PATCH", "/api/v1/profile/me", json{{"display_name", name}}));
  std::string shown = str_or(profile, "display_name");
  // The name saved is the one the service returned, not the one typed; an answer without it leaves
  // the saved name alone.
  if (!shown.empty()) update_session(a.gen, {{"displayName", shown}});
  return profile;
}

json social_set_image(const std::string& kind, const std::string& data, const std::string& file_name,
                      const std::string& content_type) {
  check_kind(kind);
  // A known declared type wins; otherwise the first bytes decide. Data starting with GIF89a but
  // declared application/octet-stream goes out as image/gif.
  std::string type = upload_image_type(content_type, data);
  if (type.empty()) throw SocialError("Choose a PNG, JPEG, WebP, GIF or BMP picture");
  const std::string boundary = new_boundary();
  SocialRequest r;
  r.method = "PUT";
  r.path = "/api/v1/profile/me/" + kind;
  // The header and the body must carry the same boundary, or the service cannot find the parts.
  r.content_type = "multipart/form-data; boundary=" + boundary;
  r.body = multipart_body(boundary, file_name, type, data);
  r.timeout = social_timeouts().upload;
  return object_or_empty(decode_answer(send_signed(std::move(r))));
}

json social_clear_image(const std::string& kind) {
  check_kind(kind);
  return object_or_empty(call("DELETE", "/api/v1/profile/me/" + kind));
}

std::pair<std::string, std::string> social_image(const std::string& kind, const std::string& user_id) {
  check_kind(kind);
  // An empty user id asks for the signed-in user's own picture.
  SocialRequest r = json_request("GET", "/api/v1/profile/" + encode_segment(user_id.empty() ? "me" : user_id) + "/" + kind,
                                 std::nullopt, social_timeouts().call);
  r.max_answer = SOCIAL_MAX_IMAGE;
  SocialAnswer a = send_signed(std::move(r));
  // The bytes are handed over as received, without JSON decoding, along with the type the service
  // named, which may be "".
  return {std::move(a.body), std::move(a.content_type)};
}

json social_friend_code() { return object_or_empty(call("GET", "/api/v1/friends/code")); }

// Makes three calls in turn; a failure in any of them throws, so no partial overview is returned.
json social_friends_overview() {
  json code = social_friend_code();
  json requests = object_or_empty(call("GET", "/api/v1/friends/requests"));
  json friends = social_presence();
  return json{{"code", str_or(code, "code")},
              {"formatted", str_or(code, "formatted")},
              {"incoming", list_or_empty(requests.value("incoming", json()))},
              {"outgoing", list_or_empty(requests.value("outgoing", json()))},
              {"friends", std::move(friends)}};
}

json social_add_friend(const std::string& code) {
  return object_or_empty(call("POST", "/api/v1/friends/requests", json{{"code", code}}));
}

void social_friend_op(const std::string& op, const std::string& id) {
  // Escaping keeps the id within one path segment: "a/b" becomes "a%2Fb".
  const std::string rid = encode_segment(id);
  if (op == "accept")
    call("POST", "/api/v1/friends/requests/" + rid + "/accept");
  else if (op == "decline")
    call("POST", "/api/v1/friends/requests/" + rid + "/decline");
  else if (op == "withdraw")
    call("DELETE", "/api/v1/friends/requests/" + rid);
  else if (op == "unfriend")
    call("DELETE", "/api/v1/friends/" + rid);
  else
    throw SocialError("Unknown action");
}

json social_presence() { return list_or_empty(call("GET", "/api/v1/presence/friends"), "friends"); }

json social_get_privacy() { return object_or_empty(call("GET", "/api/v1/privacy")); }

// A null argument is left out of the request: true and null send only
// {"share_online_status":true}. The result is passed on as decoded, so it is null for an empty
// answer.
json social_set_privacy(const json& share_online, const json& share_title) {
  json body = json::object();
  if (!share_online.is_null()) body["share_online_status"] = share_online;
  if (!share_title.is_null()) body["share_current_title"] = share_title;
  return call("PATCH", "/api/v1/privacy", body);
}

json social_set_title_share(const std::string& title_key, bool share, const std::string& title_name) {
  json body = {{"share", share}};
  if (!title_name.empty()) body["title_name"] = title_name;
  return call("PUT", "/api/v1/privacy/titles/" + encode_segment(title_key), body);
}

void social_clear_title_share(const std::string& title_key) {
  call("DELETE", "/api/v1/privacy/titles/" + encode_segment(title_key));
}

// Nulls are sent as JSON nulls, not omitted; presence_title supplies them when no game runs.
void social_heartbeat(const json& title_key, const json& title_name) {
  call("POST", "/api/v1/presence/heartbeat", json{{"title_key", title_key}, {"title_name", title_name}});
}

void social_offline() {
  // Built without call() because this request uses the shorter offline time-out.
  decode_answer(send_signed(json_request("POST", "/api/v1/presence/offline", std::nullopt, social_timeouts().offline)));
}

}  // namespace vyr
