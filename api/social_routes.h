// The page's way to the social service: every route answers 200 with
// {"ok": true, ...} or {"ok": false, "error": message}, so the page never
// holds the session token and never sees a raw failure.
#pragma once

#include "api/handler.h"

namespace vyr {

Reply route_social(Handler&, const Request& r);
Reply route_social_server(Handler&, const Request& r);
Reply route_social_login(Handler&, const Request& r);
Reply route_social_register(Handler&, const Request& r);
Reply route_social_logout(Handler&, const Request& r);
Reply route_social_profile(Handler&, const Request& r);
Reply route_social_code(Handler&, const Request& r);
Reply route_social_friends(Handler&, const Request& r);
Reply route_social_presence(Handler&, const Request& r);
Reply route_social_privacy(Handler&, const Request& r);
Reply route_social_set_privacy(Handler&, const Request& r);
Reply route_social_title_share(Handler&, const Request& r);
Reply route_social_name(Handler&, const Request& r);
Reply route_social_upload(Handler&, const Request& r);
Reply route_social_clear_image(Handler&, const Request& r);
Reply route_social_add_friend(Handler&, const Request& r);
Reply route_social_friend_op(Handler&, const Request& r);
Reply route_social_image(Handler&, const Request& r);

// Uploads above this declared length are refused unread.
inline constexpr long long SOCIAL_UPLOAD_MAX = 8 << 20;

}  // namespace vyr
