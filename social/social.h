// The operations of the social service, one per endpoint. Each sends its
// request on the caller's thread and returns the decoded answer, or throws
// SocialError. No lock is held while a request is under way.
#pragma once

#include <string>
#include <utility>

#include "library/json.h"
#include "social/account.h"
#include "social/client.h"

namespace vyr {

// The base-URL rule applied to `raw`, or to the saved address when `raw` is
// empty.
std::string social_url(const std::string& raw);

// The status record; with `check`, the token is first verified with the
// service (a rejected token signs out; any other failure lands in `error`).
json social_status(bool check);

// Saves a new service address (an empty one keeps the saved address). A
// different address signs out first, so the token never reaches a server
// that did not issue it. Returns the status record.
json social_set_server(const std::string& raw);

json social_login(const std::string& url, const std::string& username, const std::string& password);
json social_register(const std::string& url, const std::string& username, const std::string& password,
                     const std::string& display_name);
// Always succeeds locally, also when the service cannot be reached.
json social_logout();

json social_profile();
json social_set_display_name(const std::string& name);
json social_set_image(const std::string& kind, const std::string& data, const std::string& file_name,
                      const std::string& content_type);
json social_clear_image(const std::string& kind);
// The picture's bytes and the service's Content-Type ("" when none).
std::pair<std::string, std::string> social_image(const std::string& kind, const std::string& user_id);

json social_friend_code();
// {code, formatted, incoming, outgoing, friends}
json social_friends_overview();
json social_add_friend(const std::string& code);
void social_friend_op(const std::string& op, const std::string& id);
json social_presence();  // the friend list

json social_get_privacy();
// Members left null are not sent.
json social_set_privacy(const json& share_online, const json& share_title);
json social_set_title_share(const std::string& title_key, bool share, const std::string& title_name);
void social_clear_title_share(const std::string& title_key);

// Presence calls: the title being played (both null when none), and the
// offline call at quit with its short time-out.
void social_heartbeat(const json& title_key, const json& title_name);
void social_offline();

// The multipart body of an upload: one part named "file". The file name is
// escaped so that it cannot end its header line or its quotes.
std::string multipart_body(const std::string& boundary, const std::string& file_name,
                           const std::string& content_type, const std::string& data);
// "----VYRLibrary" and 32 hexadecimal digits from 16 random bytes.
std::string new_boundary();

// The picture type to send for an upload: the declared type when it is one of
// the picture types the service takes, else the type the bytes show; "" when
// neither is a PNG, JPEG, WebP, GIF or BMP picture.
std::string upload_image_type(const std::string& declared, const std::string& data);
// The type to pass on for a fetched picture ("image/webp" when the service
// gave none); "" when it is not one of those picture types.
std::string served_image_type(const std::string& content_type);

}  // namespace vyr
