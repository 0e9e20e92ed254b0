// The page's social routes against the fake service: what goes out, what
// comes back, and the checks made before anything is sent.
#include <gtest/gtest.h>

#include "api/social_routes.h"
#include "play/running.h"
#include "social/social.h"
#include "tests/social/social_fixture.h"

namespace vyr::test {
namespace {

using SocialRoutes = SocialSandbox;

// Eight signature bytes followed by 200 bytes of filler, 208 in all. The signature is what lets
// the bytes be recognised as a PNG when no usable type is declared.
const std::string PNG = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, '\x07');

// Works on its own copy and measures the body as it is now, so the body has to be complete before
// this is called.
Request with_length(Request r) {
  r.headers["Content-Length"] = std::to_string(r.body.size());
  return r;
}

TEST_F(SocialRoutes, SignedOutRoutesSendNothing) {
  // The inputs are otherwise acceptable, so the missing sign-in is the reason for each refusal.
  const Request cases[] = {
      get("/social_profile"),
      get("/social_code"),
      get("/social_friends"),
      get("/social_presence"),
      get("/social_privacy"),
      post("/social_privacy", R"({"share_online_status":false})"),
      post("/social_title_share?key=moonlittales"),
      post("/social_name", "Ann"),
      with_length(post("/social_upload?kind=avatar", PNG)),
      post("/social_clear_image?kind=avatar"),
      post("/social_add_friend", "ABCD"),
      post("/social_friend_op?op=accept&id=r1"),
  };
  for (const Request& r : cases) {
    EXPECT_EQ(call_json(r), (json{{"ok", false}, {"error", "Not signed in"}})) << r.path;
  }
  // The picture route reports failure as an empty 404 instead of the JSON error the other routes
  // give.
  Reply img = call(get("/social_image?kind=avatar&u=u2"));
  EXPECT_EQ(img.status, 404);
  EXPECT_EQ(img.body, "");
  EXPECT_TRUE(fake->requests().empty());
}

// Input checks that come before the sign-in check, and those after it.
TEST_F(SocialRoutes, InputChecks) {
  // Still signed out here, so getting these messages rather than "Not signed in" shows that the
  // checks run first.
  EXPECT_EQ(call_json(post("/social_name", "  \t ")), (json{{"ok", false}, {"error", "Enter a display name"}}));
  Request big = post("/social_upload", "");
  // 8 << 20 is 8388608, so this declares one byte too many. The body is empty, which means the
  // refusal rests on the declared length alone.
  big.headers["Content-Length"] = std::to_string((8 << 20) + 1);
  EXPECT_EQ(call_json(big), (json{{"ok", false}, {"error", "Image must be smaller than 8 MB"}}));
  EXPECT_EQ(call_json(with_length(post("/social_upload", ""))), (json{{"ok", false}, {"error", "No image received"}}));

  sign_in();
  // Signing in sends a request of its own; dropping it lets the final check cover just the refused
  // calls.
  fake->clear();
  // The last case fails twice over: its declared type is no picture type and its bytes carry no
  // picture signature. A wrong type alone is not enough for a refusal, because the bytes are
  // looked at next.
  const std::pair<Request, std::string> cases[] = {
      {post("/social_add_friend", "   "), "Enter a friend code"},
      {post("/social_friend_op?op=accept"), "Bad request"},
      {post("/social_friend_op?id=r1"), "Bad request"},
      {post("/social_friend_op?op=block&id=r1"), "Unknown action"},
      {post("/social_title_share?op=set"), "Bad request"},
      {post("/social_privacy", "[true]"), "Bad request"},
      {post("/social_clear_image?kind=banner"), "Unknown image kind"},
      {with_length(post("/social_upload?kind=banner", PNG)), "Unknown image kind"},
      {with_length(post("/social_upload?type=text/html", "<script>alert(1)</script>")),
       "Choose a PNG, JPEG, WebP, GIF or BMP picture"},
  };
  for (const auto& [r, error] : cases)
    EXPECT_EQ(call_json(r), (json{{"ok", false}, {"error", error}})) << r.path << " " << r.body;
  EXPECT_TRUE(fake->requests().empty());
}

TEST_F(SocialRoutes, ReadsPassTheServiceAnswersOn) {
  sign_in();
  json code = call_json(get("/social_code"));
  // The service also sends "formatted", which this route leaves out and /social_friends passes on.
  EXPECT_EQ(code, (json{{"ok", true}, {"code", "ABCD1234"}}));

  // One reply joined from several service answers: the code, the open requests and the friends'
  // presence, which is where the title name comes from.
  json friends = call_json(get("/social_friends"));
  EXPECT_EQ(friends["ok"], true);
  EXPECT_EQ(friends["code"], "ABCD1234");
  EXPECT_EQ(friends["formatted"], "ABCD-1234");
  EXPECT_EQ(friends["incoming"][0]["id"], "r1");
  EXPECT_EQ(friends["outgoing"], json::array());
  EXPECT_EQ(friends["friends"][0]["title_name"], "Moonlit Tales");

  json presence = call_json(get("/social_presence"));
  EXPECT_EQ(presence["friends"], friends["friends"]);

  json privacy = call_json(get("/social_privacy"));
  EXPECT_EQ(privacy, (json{{"ok", true}, {"share_online_status", true}, {"share_current_title", true},
                           {"titles", json::array()}}));

  json profile = call_json(get("/social_profile"));
  EXPECT_EQ(profile["profile"]["has_avatar"], true);
}

TEST_F(SocialRoutes, FriendOperationsAddressOneSegment) {
  sign_in();
  struct Case {
    std::string op, id, method, target;
  };
  // An id has to stay a single path segment. Unescaped, "u/../2" would address another path and
  // "r/1?x" would start a query. The target is compared because the fake's decoded path would hide
  // the escaping.
  const Case cases[] = {
      {"accept", "r/1?x", "POST", "/api/v1/friends/requests/r%2F1%3Fx/accept"},
      {"decline", "r 2", "POST", "/api/v1/friends/requests/r%202/decline"},
      {"withdraw", "r3", "DELETE", "/api/v1/friends/requests/r3"},
      {"unfriend", "u/../2", "DELETE", "/api/v1/friends/u%2F..%2F2"},
  };
  for (const Case& c : cases) {
    // Leaves just this case's request on record, so seen[0] is the one to check.
    fake->clear();
    // The id reaches the route percent-encoded in the query, as the page sends it.
    Request r = post("/social_friend_op?op=" + c.op);
    r.query.emplace_back("id", c.id);
    EXPECT_EQ(call_json(r), (json{{"ok", true}})) << c.op;
    auto seen = fake->requests();
    ASSERT_EQ(seen.size(), 1u) << c.op;
    EXPECT_EQ(seen[0].method, c.method);
    EXPECT_EQ(seen[0].target, c.target);
    EXPECT_EQ(seen[0].header("authorization"), "Bearer tok-1");
  }
  // The surrounding spaces and the line break are trimmed, while the dash inside the code is kept.
  json added = call_json(post("/social_add_friend", "  ABCD-1234\n"));
  EXPECT_EQ(added["result"], "already_requested");
  EXPECT_EQ(added["user"]["display_name"], "Cy");
  EXPECT_EQ(fake->requests_to("POST", "/api/v1/friends/requests").back().body_json(), (json{{"code", "ABCD-1234"}}));
}

TEST_F(SocialRoutes, PrivacyChangesWakeThePresenceLoop) {
  sign_in();
  // Clears any wake-up left from earlier steps, so that finding it set below proves this change
  // did it.
  PRESENCE_WAKE.clear();
  // Values are turned into booleans by truthiness, 0 to false and "yes" to true, and the unknown
  // key "other" is not passed on.
  json r = call_json(post("/social_privacy", R"({"share_online_status":0,"share_current_title":"yes","other":1})"));
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["settings"]["share_online_status"], false);
  EXPECT_EQ(fake->requests_to("PATCH", "/api/v1/privacy").back().body_json(),
            (json{{"share_online_status", false}, {"share_current_title", true}}));
  EXPECT_TRUE(PRESENCE_WAKE.is_set());

  using Query = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    Query query;  // decoded, as the server hands it over
    std::string method;
    json sent;  // null: no body
    json reply;
  };
  // A missing share means true, and the title name is sent only when the page gave one. With
  // op=clear the route sends DELETE without a body. The slash in the key must arrive as %2F.
  const Case cases[] = {
      {{{"key", "moon/tales"}, {"name", "Moonlit Tales"}}, "PUT", {{"share", true}, {"title_name", "Moonlit Tales"}},
       {{"ok", true}, {"share", true}}},
      {{{"key", "moon/tales"}, {"share", "false"}}, "PUT", {{"share", false}}, {{"ok", true}, {"share", false}}},
      {{{"key", "moon/tales"}, {"op", "clear"}}, "DELETE", nullptr, {{"ok", true}, {"cleared", true}}},
  };
  for (const Case& c : cases) {
    fake->clear();
    PRESENCE_WAKE.clear();
    Request req = post("/social_title_share");
    req.query = c.query;
    EXPECT_EQ(call_json(req), c.reply) << c.method;
    auto seen = fake->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, c.method);
    EXPECT_EQ(seen[0].target, "/api/v1/privacy/titles/moon%2Ftales");
    // A null here marks the DELETE case, which has no body to compare.
    if (!c.sent.is_null()) {
      EXPECT_EQ(seen[0].body_json(), c.sent);
    }
    EXPECT_TRUE(PRESENCE_WAKE.is_set()) << c.method;
  }

  // A refused change wakes nothing.
  PRESENCE_WAKE.clear();
  fake->answer("PATCH", "/api/v1/privacy", {503, "{}"});
  // An empty object passes the route's own checks and reaches the service, so the error comes from
  // the 503.
  EXPECT_EQ(call_json(post("/social_privacy", "{}"))["error"], "Server error 503");
  EXPECT_FALSE(PRESENCE_WAKE.is_set());
}

TEST_F(SocialRoutes, DisplayNameIsTidiedAndCut) {
  sign_in();
  // Runs of blanks shrink to one space and the ends are trimmed. The limit counts characters, not
  // bytes: the last name keeps its two-byte letter and 63 more, which makes 64 characters in 65
  // bytes.
  const std::pair<std::string, std::string> cases[] = {
      {"  Ann \t\n  Lee  ", "Ann Lee"},
      {std::string(80, 'a'), std::string(64, 'a')},
      {"\xC3\xA9" + std::string(70, 'b'), "\xC3\xA9" + std::string(63, 'b')},
  };
  for (const auto& [body, sent] : cases) {
    json r = call_json(post("/social_name", body));
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(fake->requests_to("PATCH", "/api/v1/profile/me").back().body_json(), (json{{"display_name", sent}}));
    // The fake echoes the name from the PATCH, so the reply and the stored status show that the
    // service's answer was taken over.
    EXPECT_EQ(r["profile"]["display_name"], sent);
    EXPECT_EQ(status()["displayName"], sent);
  }
}

// Splits a multipart body at its boundary; fails the test when the frame is
// not exactly one part.
std::string single_part(const Seen& s, std::string& boundary) {
  // The expectations here are non-fatal, so a malformed frame is reported and the function goes on
  // to the later checks.
  const std::string ct = s.header("content-type");
  const std::string prefix = "multipart/form-data; boundary=";
  EXPECT_EQ(ct.rfind(prefix, 0), 0u) << ct;
  boundary = ct.substr(prefix.size());
  // "----VYRLibrary" is 14 characters long, and 32 lower-case hex digits follow it.
  EXPECT_EQ(boundary.size(), 14u + 32u);
  EXPECT_EQ(boundary.rfind("----VYRLibrary", 0), 0u);
  EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef", 14), std::string::npos);
  // The line break before the closing marker belongs to the frame, not to the content, so it is
  // cut off with the marker and the part compares byte for byte.
  const std::string open = "--" + boundary + "\r\n", close = "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(s.body.rfind(open, 0), 0u);
  EXPECT_GE(s.body.size(), open.size() + close.size());
  EXPECT_EQ(s.body.compare(s.body.size() - close.size(), close.size(), close), 0);
  std::string inner = s.body.substr(open.size(), s.body.size() - open.size() - close.size());
  // A boundary inside the content would end the part early for whoever reads it.
  EXPECT_EQ(inner.find("--" + boundary), std::string::npos);
  return inner;
}

TEST_F(SocialRoutes, UploadSendsTheBytesExactlyInOnePart) {
  sign_in();
  std::string bytes = PNG;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);  // every byte value, CR LF and "--" included
  // Ends like the beginning of a boundary line, right where the real closing marker follows, so a
  // careless cut would show.
  bytes += "\r\n--";

  json r = call_json(with_length(post("/social_upload?kind=header&name=a%22b.png&type=image/png", bytes)));
  EXPECT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(r["profile"]["display_name"], "Ann");

  // The name as the server decodes it, with a quote and a line break.
  Request tricky = with_length(post("/social_upload", bytes));
  // Left raw, the quote would close the file name and the line break would start a header of its
  // own. They have to arrive as %22, %0D and %0A, inside the one quoted value.
  tricky.query = {{"kind", "avatar"}, {"name", "x\"; name=\"evil\r\nX: y.png"}, {"type", "image/png"}};
  EXPECT_EQ(call_json(tricky)["ok"], true);

  auto seen = fake->requests();
  ASSERT_EQ(seen.size(), 3u);  // sign-in and two uploads
  std::string b1, b2;
  EXPECT_EQ(seen[1].method, "PUT");
  EXPECT_EQ(seen[1].path, "/api/v1/profile/me/header");
  EXPECT_EQ(seen[1].header("authorization"), "Bearer tok-1");
  std::string part = single_part(seen[1], b1);
  EXPECT_EQ(part, "Content-Disposition: form-data; name=\"file\"; filename=\"a%22b.png\"\r\n"
                  "Content-Type: image/png\r\n\r\n" +
                      bytes);
  EXPECT_EQ(seen[2].path, "/api/v1/profile/me/avatar");
  part = single_part(seen[2], b2);
  // Compares everything up to the first blank line, so an extra header line in the part would fail
  // here.
  EXPECT_EQ(part.substr(0, part.find("\r\n\r\n")),
            "Content-Disposition: form-data; name=\"file\"; filename=\"x%22; name=%22evil%0D%0AX: y.png\"\r\n"
            "Content-Type: image/png");
  // Each upload gets a boundary of its own.
  EXPECT_NE(b1, b2);
}

TEST_F(SocialRoutes, UploadTypeComesFromTheDeclaredTypeOrTheBytes) {
  sign_in();
  // The zero bytes are added by count, since a plain literal would end at the first one.
  const std::string gif = "GIF89a" + std::string(20, '\0');
  struct Case {
    std::string type;  // "" for none
    std::string bytes;
    std::string sent;
  };
  // A declared picture type wins even over bytes that disagree, as with the PNG sent as WebP. Case
  // is ignored and "image/jpg" becomes "image/jpeg". With no type, or one that is not a picture,
  // the signature in the bytes decides.
  const Case cases[] = {
      {"image/webp", PNG, "image/webp"},
      {"IMAGE/JPG", PNG, "image/jpeg"},
      {"", gif, "image/gif"},
      {"application/octet-stream", PNG, "image/png"},
      {"text/html", gif, "image/gif"},
  };
  for (const Case& c : cases) {
    fake->clear();
    Request r = with_length(post("/social_upload", c.bytes));
    if (!c.type.empty()) r.query.emplace_back("type", c.type);
    EXPECT_EQ(call_json(r)["ok"], true) << c.type;
    auto seen = fake->requests();
    ASSERT_EQ(seen.size(), 1u);
    // Without a name in the query the file is called "upload".
    EXPECT_NE(seen[0].body.find("filename=\"upload\"\r\nContent-Type: " + c.sent + "\r\n"), std::string::npos)
        << c.type;
  }
}

TEST_F(SocialRoutes, UploadSizes) {
  sign_in();
  // 6 MB: over what the page allows itself, within what the program takes.
  std::string six = PNG + std::string(6'000'000, 'x');
  // 6000208 bytes stay below the limit of 8388608. No kind is given, so the upload goes to the
  // avatar.
  EXPECT_EQ(call_json(with_length(post("/social_upload", six)))["ok"], true);
  ASSERT_EQ(fake->count("PUT", "/api/v1/profile/me/avatar"), 1u);
  EXPECT_NE(fake->requests_to("PUT", "/api/v1/profile/me/avatar")[0].body.find(six), std::string::npos);

  fake->clear();
  // 9000208 bytes are over the limit, and the length header tells the truth this time.
  std::string nine = PNG + std::string(9'000'000, 'x');
  EXPECT_EQ(call_json(with_length(post("/social_upload", nine))),
            (json{{"ok", false}, {"error", "Image must be smaller than 8 MB"}}));
  EXPECT_TRUE(fake->requests().empty());
}

TEST_F(SocialRoutes, PicturesArePassedOnOnlyAsPictures) {
  sign_in();
  Reply ok = call(get("/social_image?kind=avatar&u=u/2&v=123"));
  ASSERT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, std::string("\x89PNG\r\n\x1a\nfake", 12));
  EXPECT_EQ(ok.content_type, "image/png");
  // Names are matched with exact case, and a missing header gives an empty string.
  auto header = [&](const Reply& r, const std::string& name) {
    for (const auto& [k, v] : r.headers)
      if (k == name) return v;
    return std::string();
  };
  EXPECT_EQ(header(ok, "Cache-Control"), "public, max-age=86400");
  EXPECT_EQ(header(ok, "X-Content-Type-Options"), "nosniff");
  EXPECT_NE(header(ok, "Content-Security-Policy").find("sandbox"), std::string::npos);
  // The user id is escaped into one segment, and v stays behind: the service sees no query at all.
  EXPECT_EQ(fake->requests().back().target, "/api/v1/profile/u%2F2/avatar");

  // Without u the route asks for the signed-in user's own picture. Only the target is checked,
  // since the fake answers this path with JSON.
  call(get("/social_image?kind=header"));
  EXPECT_EQ(fake->requests().back().target, "/api/v1/profile/me/header");

  struct Case {
    Canned answer;
    int status;
    std::string type;
  };
  // HTML and SVG are refused although the service answered 200. An empty type is worked out from
  // the RIFF and WEBP marks in the bytes, and "image/GIF; x=y" loses its parameter and its
  // capitals. Service errors become an empty 404.
  const Case cases[] = {
      {{200, "<html><script>x</script></html>", "text/html"}, 404, ""},
      {{200, "<svg onload=x>", "image/svg+xml"}, 404, ""},
      {{200, "RIFFxxxxWEBP", ""}, 200, "image/webp"},
      {{200, "GIF89a", "image/GIF; x=y"}, 200, "image/gif"},
      {{404, R"({"detail":"No avatar"})"}, 404, ""},
      {{401, R"({"detail":"Invalid token"})"}, 404, ""},
  };
  for (const Case& c : cases) {
    // Replaces the answer from the round before, as the method and path stay the same.
    fake->answer("GET", "/api/v1/profile/u9/avatar", c.answer);
    Reply r = call(get("/social_image?u=u9"));
    EXPECT_EQ(r.status, c.status) << c.answer.content_type;
    if (c.status == 200) {
      EXPECT_EQ(r.content_type, c.type);
      EXPECT_EQ(r.body, c.answer.body);
    } else {
      EXPECT_EQ(r.body, "");
    }
  }
  // A picture fetch never signs out, even when the service rejects it.
  EXPECT_EQ(status()["signedIn"], true);

  fake->clear();
  // An unknown kind is turned away before anything is sent.
  EXPECT_EQ(call(get("/social_image?kind=banner")).status, 404);
  EXPECT_TRUE(fake->requests().empty());
}

TEST_F(SocialRoutes, ConcurrentCallsKeepTheSectionWhole) {
  sign_in();
  std::vector<std::thread> threads;
  // Eight threads make five calls each, so up to 40 reads and sign-in checks compete with the one
  // sign-out started after them.
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([this] {
      for (int k = 0; k < 5; ++k) call(get("/social_friends"));
    });
    threads.emplace_back([this] {
      for (int k = 0; k < 5; ++k) call(get("/social?check=1"));
    });
  }
  threads.emplace_back([this] { call(post("/social_logout")); });
  // The threads have to be finished before the file is read, or a late write could still change
  // it.
  for (auto& t : threads) t.join();
  // Reads the section as saved. Whatever the order of the calls, signing out must leave the
  // address and user name in place and remove the token and the account details.
  json conf = config_file()["_social"];
  EXPECT_TRUE(conf.is_object());
  EXPECT_EQ(conf["url"], fake->url());
  EXPECT_EQ(conf["username"], "ann");
  EXPECT_FALSE(conf.contains("token"));
  // Checks that were under way when the sign-out came wrote nothing back.
  EXPECT_FALSE(conf.contains("userId"));
  EXPECT_FALSE(conf.contains("displayName"));
  EXPECT_EQ(status()["signedIn"], false);
}

}  // namespace
}  // namespace vyr::test
