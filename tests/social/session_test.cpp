// Signing in and out, the status record, where the token lives, and what the
// service answers when things go wrong.
#include <gtest/gtest.h>

#include "library/backup.h"
#include "library/paths.h"
#include "social/social.h"
#include "tests/social/social_fixture.h"

namespace vyr::test {
namespace {

using Session = SocialSandbox;

TEST(SocialUrl, BaseUrlRule) {
  const std::pair<std::string, std::string> cases[] = {
      {"127.0.0.1:8000/", "http://127.0.0.1:8000"},
      {"10.0.0.5/api//", "https://10.0.0.5/api"},
      {"HTTPS://Social.Example.org/", "HTTPS://Social.Example.org"},
      {"  localhost:9000 ", "http://localhost:9000"},
      {"LOCALHOST", "http://LOCALHOST"},
      {"[::1]:7000/", "http://[::1]:7000"},
      {"social.example.org", "https://social.example.org"},
      {"Http://127.0.0.1:1", "Http://127.0.0.1:1"},
      {" / ", ""},
      {"", ""},
  };
  for (const auto& [raw, want] : cases) EXPECT_EQ(base_url_rule(raw), want) << raw;
}

// A value placed in a path has to stay one segment, so the slash, question mark and hash are
// escaped too, and the percent sign itself becomes %25. Unreserved characters pass through, and
// other text is escaped byte by byte: the two UTF-8 bytes C3 A9 give two escapes.
TEST(SocialUrl, SegmentsArePercentEncodedWhole) {
  EXPECT_EQ(encode_segment("a/b?c d#e%"), "a%2Fb%3Fc%20d%23e%25");
  EXPECT_EQ(encode_segment("Az09-._~"), "Az09-._~");
  EXPECT_EQ(encode_segment("\xC3\xA9"), "%C3%A9");
}

TEST_F(Session, SignInKeepsTheTokenInTheKeyringOnly) {
  // The user name has spaces around it and the address ends in a slash; the checks below expect
  // both in trimmed form.
  json r = call_json(post("/social_login", R"({"username":" ann ","password":"pw","url":")" + fake->url() + "/\"}"));
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  EXPECT_EQ(r["status"]["signedIn"], true);
  EXPECT_EQ(r["status"]["username"], "ann");
  EXPECT_EQ(r["status"]["userId"], "u1");
  EXPECT_EQ(r["status"]["displayName"], "Ann");
  EXPECT_EQ(r["status"]["sessionOnly"], false);

  auto login = fake->requests_to("POST", "/api/v1/auth/login");
  ASSERT_EQ(login.size(), 1u);
  // The whole body is compared, so an extra field sent to the service fails here as well.
  EXPECT_EQ(login[0].body_json(), (json{{"username", "ann"}, {"password", "pw"}, {"device_name", "VYR Library"}}));
  EXPECT_EQ(login[0].header("authorization"), "");
  EXPECT_EQ(login[0].header("user-agent"), "VYR Library");
  EXPECT_EQ(login[0].header("content-type"), "application/json");

  // only() gives "" unless exactly one secret is filed, so this also rules out a second entry left
  // beside the token.
  EXPECT_EQ(vault->only(), "tok-1");
  EXPECT_EQ(r.dump().find("tok-1"), std::string::npos);
  EXPECT_EQ(read(CONFIG_PATH).find("tok-1"), std::string::npos);
  // Comparing the complete object means that any further key saved under _social breaks the test,
  // not just a token.
  EXPECT_EQ(config_file()["_social"], (json{{"url", fake->url()}, {"username", "ann"}, {"displayName", "Ann"},
                                            {"userId", "u1"}}));
  EXPECT_EQ(status().dump().find("tok-1"), std::string::npos);
  fs::path exported;
  std::string error;
  ASSERT_TRUE(export_backup(exported, error)) << error;
  EXPECT_EQ(read(exported).find("tok-1"), std::string::npos);
  fs::remove(exported);

  // Signed-in calls carry the token, every JSON call says it is JSON.
  json p = call_json(get("/social_profile"));
  EXPECT_EQ(p["ok"], true);
  auto seen = fake->requests_to("GET", "/api/v1/profile/me");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("authorization"), "Bearer tok-1");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(seen[0].body, "");

  // A new run reads the token back from the keyring.
  reset_social_account();
  EXPECT_EQ(status()["signedIn"], true);
}

TEST_F(Session, RegisterSendsTheDisplayNameOnlyWhenGiven) {
  const std::pair<std::string, json> cases[] = {
      {R"({"username":"bo","password":"pw","display_name":"  Bo B "})",
       {{"username", "bo"}, {"password", "pw"}, {"display_name", "Bo B"}}},
      {R"({"username":"bo","password":"pw","display_name":"   "})", {{"username", "bo"}, {"password", "pw"}}},
  };
  for (const auto& [body, sent] : cases) {
    // Forgets the previous round's requests, so that the count of one below belongs to this case
    // alone.
    fake->clear();
    json r = call_json(post("/social_register", body));
    EXPECT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["status"]["signedIn"], true);
    auto reg = fake->requests_to("POST", "/api/v1/auth/register");
    ASSERT_EQ(reg.size(), 1u);
    // A display name of nothing but spaces must be missing from the body, not sent as an empty
    // string; exact comparison tells the two apart.
    EXPECT_EQ(reg[0].body_json(), sent);
  }
}

TEST_F(Session, SignInRefusalsSendNothing) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"username":"ann","password":""})", "Enter a username and password"},
      {R"({"username":"   ","password":"pw"})", "Enter a username and password"},
      {R"({"password":"pw"})", "Enter a username and password"},
  };
  for (const auto& [body, error] : cases) {
    json r = call_json(post("/social_login", body));
    // These refusals still travel as status 200 with ok false, which call_json insists on. Only a
    // body that is not a JSON object gets a 400.
    EXPECT_EQ(r, (json{{"ok", false}, {"error", error}})) << body;
  }
  // The first and last of these are valid JSON but not objects, and they are turned away just like
  // text that does not parse.
  for (const char* bad : {"[]", "not json", "\"ann\""}) {
    Reply rep = call(post("/social_login", bad));
    EXPECT_EQ(rep.status, 400) << bad;
    EXPECT_EQ(rep.body, "bad request");
    EXPECT_NE(rep.content_type.find("text/plain"), std::string::npos);
  }
  // Covers both loops: neither an incomplete form nor a malformed body may cause a call to the
  // service.
  EXPECT_TRUE(fake->requests().empty());
}

TEST_F(Session, AnswerWithoutATokenIsNoSession) {
  // A success status with a user but no token, so the status code alone cannot count as a sign-in.
  fake->answer("POST", "/api/v1/auth/login", {200, R"({"user":{"id":"u1"}})"});
  json r = call_json(post("/social_login", json{{"username", "ann"}, {"password", "pw"}, {"url", fake->url()}}.dump()));
  EXPECT_EQ(r, (json{{"ok", false}, {"error", "The server did not return a session"}}));
  EXPECT_EQ(status()["signedIn"], false);
  EXPECT_TRUE(vault->secrets.empty());
  // The address stays saved, but nothing about the user is written for a sign-in that did not
  // complete.
  EXPECT_EQ(config_file()["_social"], (json{{"url", fake->url()}}));
}

// Every way a call can fail, as the page sees it.
TEST_F(Session, FailuresBecomeMessagesForTheUser) {
  sign_in();
  // The code is the HTTP status when the service answered with an error, and 0 when a 200 reply
  // could not be used.
  struct Case {
    Canned answer;
    std::string message;
    int code;
  };
  // A detail text is shown as it is, and a detail list yields the msg of its entry. A list of
  // plain strings, an empty detail or a body that is not JSON falls back to "Server error" with
  // the status. The last case is a JSON string of 9 << 20, or 9437184, letters.
  const Case cases[] = {
      {{422, R"({"detail":[{"loc":["body","code"],"msg":"Code is too short"}]})"}, "Code is too short", 422},
      {{422, R"({"detail":["just text"]})"}, "Server error 422", 422},
      {{400, R"({"detail":"That code is yours"})"}, "That code is yours", 400},
      {{500, R"({"detail":""})"}, "Server error 500", 500},
      {{502, "<html>Bad Gateway</html>", "text/html"}, "Server error 502", 502},
      {{429, R"({"detail":"Slow down"})"}, "Slow down", 429},
      {{200, "<html>not json</html>", "text/html"}, "Unexpected reply from the server", 0},
      // Valid JSON, but more than any answer of the service: not read to the end.
      {{200, "\"" + std::string(9 << 20, 'a') + "\""}, "Unexpected reply from the server", 0},
  };
  for (const Case& c : cases) {
    fake->answer("POST", "/api/v1/friends/requests", c.answer);
    // Each answer is met twice: directly, to see the exception and its code, and then through the
    // local API, to see the reply the page gets.
    try {
      social_add_friend("ABCD");
      // Without this, a call that returned normally would skip the checks in the handler and pass
      // unnoticed.
      ADD_FAILURE() << "no error for " << c.answer.status;
    } catch (const SocialError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(e.code, c.code);
    }
    json r = call_json(post("/social_add_friend", "ABCD"));
    EXPECT_EQ(r, (json{{"ok", false}, {"error", c.message}}));
  }
  // None of the failures above may end the session; a rejected token does, as
  // RejectedTokenSignsOutAndKeepsTheUserName shows.
  EXPECT_EQ(status()["signedIn"], true);
}

TEST_F(Session, AServiceThatIsNotThereCannotBeReached) {
  sign_in();
  // The address is copied first because the fake is destroyed on the next line, and the error
  // message must still name it.
  const std::string gone = fake->url();
  fake.reset();
  json r = call_json(get("/social_friends"));
  EXPECT_EQ(r, (json{{"ok", false}, {"error", "Cannot reach " + gone}}));
  EXPECT_EQ(status()["signedIn"], true);
}

TEST_F(Session, ASilentServiceTakesTooLong) {
  sign_in();
  // Short limits keep the test quick, since the fake stalls for far longer. TearDown puts the
  // defaults back.
  set_social_timeouts({.call = 1, .upload = 1, .offline = 1});
  fake->stall(30);
  json r = call_json(get("/social_code"));
  EXPECT_EQ(r, (json{{"ok", false}, {"error", "The server took too long to answer"}}));
  // A status check that meets the time-out stays signed in and says why.
  json s = call_json(get("/social?check=1"));
  EXPECT_EQ(s["signedIn"], true);
  EXPECT_EQ(s["error"], "The server took too long to answer");
}

TEST_F(Session, RejectedTokenSignsOutAndKeepsTheUserName) {
  sign_in();
  // From here the fake accepts only tok-2, so the tok-1 held by the client is turned down on its
  // next use.
  fake->set_token("tok-2");
  json r = call_json(get("/social_profile"));
  EXPECT_EQ(r, (json{{"ok", false}, {"error", "Invalid token"}}));
  json s = status();
  EXPECT_EQ(s["signedIn"], false);
  EXPECT_EQ(s["username"], "ann");
  EXPECT_EQ(s["userId"], "");
  EXPECT_TRUE(vault->secrets.empty());
  EXPECT_FALSE(config_file()["_social"].contains("userId"));

  // Signed out now: nothing more goes to the service.
  fake->clear();
  // This message comes from the client itself, whereas "Invalid token" above was the service's
  // answer.
  EXPECT_EQ(call_json(get("/social_profile")), (json{{"ok", false}, {"error", "Not signed in"}}));
  EXPECT_TRUE(fake->requests().empty());
}

TEST_F(Session, ARejectionOfAnOldSignInLeavesTheNewOneAlone) {
  sign_in();
  // Remembers which sign-in was current, before the second one replaces it.
  const std::uint64_t old_gen = social_account().gen;
  fake->set_token("tok-2");
  sign_in();
  // Plays the part of a late rejection: a request made under the first sign-in fails after the
  // second has succeeded. The generation no longer matches, so tok-2 has to survive.
  forget_rejected_token(old_gen);
  EXPECT_EQ(status()["signedIn"], true);
  EXPECT_EQ(vault->only(), "tok-2");
}

TEST_F(Session, StatusChecksOnlyWhenAsked) {
  sign_in();
  // A missing, zero, false or empty check value all mean that the status is answered from what is
  // already known, without a request.
  for (const char* q : {"", "?check=0", "?check=false", "?check="}) {
    fake->clear();
    json s = call_json(get(std::string("/social") + q));
    EXPECT_EQ(s["signedIn"], true) << q;
    EXPECT_EQ(s["displayName"], "Ann");
    EXPECT_TRUE(fake->requests().empty()) << q;
  }
  // A check makes one call to the service, and the display name in its answer replaces the old one
  // both in the status and in the saved config.
  json s = call_json(get("/social?check=1"));
  EXPECT_EQ(fake->count("GET", "/api/v1/auth/me"), 1u);
  EXPECT_EQ(s["displayName"], "Ann Again");
  EXPECT_EQ(s["error"], "");
  EXPECT_EQ(config_file()["_social"]["displayName"], "Ann Again");

  // A check that meets a rejected token signs out and leaves the error empty, unlike a time-out,
  // which stays signed in and reports the error.
  fake->set_token("other");
  s = call_json(get("/social?check=true"));
  EXPECT_EQ(s["signedIn"], false);
  EXPECT_EQ(s["error"], "");
  EXPECT_TRUE(vault->secrets.empty());
}

TEST_F(Session, SignOutIsLocalWhenTheServiceIsAway) {
  sign_in();
  fake.reset();
  json r = call_json(post("/social_logout"));
  // The service cannot be told, yet signing out still succeeds and clears the local state.
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["status"]["signedIn"], false);
  EXPECT_EQ(r["status"]["username"], "ann");
  EXPECT_EQ(r["status"]["displayName"], "");
  json conf = config_file()["_social"];
  EXPECT_FALSE(conf.contains("userId"));
  EXPECT_FALSE(conf.contains("displayName"));
  EXPECT_EQ(conf["username"], "ann");
  EXPECT_TRUE(vault->secrets.empty());
}

TEST_F(Session, SignOutTellsTheService) {
  sign_in();
  call_json(post("/social_logout"));
  auto out = fake->requests_to("POST", "/api/v1/auth/logout");
  ASSERT_EQ(out.size(), 1u);
  // The logout call must carry the token, so it has to be taken before the local copy is wiped.
  EXPECT_EQ(out[0].header("authorization"), "Bearer tok-1");
}

// The token goes only to the server that issued it.
TEST_F(Session, AnotherAddressSignsOutFirst) {
  sign_in();
  FakeService other;
  // A different token per server lets the checks below tell which server's token was kept or sent.
  other.set_token("tok-other");

  json s = call_json(post("/social_server", "  " + other.url() + "/  "));
  EXPECT_EQ(s["signedIn"], false);
  EXPECT_EQ(s["url"], other.url());
  // The logout goes to the old address, which issued the token, and the new one hears nothing
  // until the next sign-in.
  EXPECT_EQ(fake->count("POST", "/api/v1/auth/logout"), 1u);
  EXPECT_TRUE(vault->secrets.empty());
  EXPECT_EQ(call_json(get("/social_profile"))["error"], "Not signed in");
  EXPECT_TRUE(other.requests().empty());

  // Signing in there starts without a token, and the same address keeps the
  // new sign-in.
  sign_in();
  auto login = other.requests_to("POST", "/api/v1/auth/login");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].header("authorization"), "");
  EXPECT_EQ(call_json(post("/social_server", other.url()))["signedIn"], true);
  // An empty address changes nothing, so it must not sign out either.
  EXPECT_EQ(call_json(post("/social_server", ""))["signedIn"], true);

  // A sign-in naming the first address again signs out of this one first.
  fake->clear();
  json r = call_json(post("/social_login", json{{"username", "ann"}, {"password", "pw"}, {"url", fake->url()}}.dump()));
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(other.count("POST", "/api/v1/auth/logout"), 1u);
  // The second server's token must not reach the first one on any request, including the new
  // login.
  for (const auto& seen : fake->requests()) EXPECT_NE(seen.header("authorization"), "Bearer tok-other") << seen.path;
  EXPECT_EQ(vault->only(), "tok-1");
}

// Importing a backup replaces the saved address without passing through /social_server, so the
// mismatch has to be noticed when the account is next used.
TEST_F(Session, AnAddressChangedBehindItsBackGetsNoToken) {
  sign_in();
  // The program's own backup, imported again, keeps the sign-in.
  json own;
  {
    // CONFIG is read under its lock, and the scope releases the lock again before the import
    // starts.
    std::lock_guard lk(CONFIG_LOCK);
    own = backup_content(CONFIG);
  }
  ASSERT_EQ(import_backup(own), ImportResult::ok);
  EXPECT_EQ(call_json(get("/social_code"))["ok"], true);
  EXPECT_EQ(status()["signedIn"], true);

  FakeService other;
  // User name and user ID match the current sign-in, so the address is the only thing that can
  // give the change away.
  ASSERT_EQ(import_backup(json{{"_social", {{"url", other.url()}, {"username", "ann"}, {"userId", "u1"}}}}),
            ImportResult::ok);
  EXPECT_EQ(call_json(get("/social_profile")), (json{{"ok", false}, {"error", "Not signed in"}}));
  json s = status();
  EXPECT_EQ(s["signedIn"], false);
  EXPECT_EQ(s["userId"], "");
  EXPECT_TRUE(vault->secrets.empty());
  EXPECT_TRUE(other.requests().empty());
}

TEST_F(Session, PlainHttpOnlyForThisComputer) {
  json r = call_json(post("/social_login", R"({"username":"ann","password":"pw","url":"http://192.0.2.7:8000"})"));
  EXPECT_EQ(r, (json{{"ok", false}, {"error", "Use an https:// address for a server on another computer"}}));
  // The address is remembered even though the sign-in was refused.
  EXPECT_EQ(status()["url"], "http://192.0.2.7:8000");
}

TEST_F(Session, NoServerAddress) {
  {
    std::lock_guard lk(CONFIG_LOCK);
    // SetUp has saved the fake's address, so the entire entry is removed to get a config without
    // one.
    CONFIG.erase("_social");
    mark_config_changed();
  }
  json r = call_json(post("/social_login", R"({"username":"ann","password":"pw"})"));
  EXPECT_EQ(r, (json{{"ok", false}, {"error", "No server address set"}}));
}

TEST_F(Session, ATokenLeftInTheConfigMovesToTheKeyring) {
  write(".vyrlibrary.json", json{{"_social", {{"url", fake->url()}, {"username", "ann"}, {"token", "tok-1"}}}}.dump());
  load_config();
  // Must follow load_config, so that the account is built from the file just written, with its
  // token.
  reset_social_account();
  EXPECT_EQ(status()["signedIn"], true);
  EXPECT_EQ(vault->only(), "tok-1");
  EXPECT_FALSE(config_file()["_social"].contains("token"));
  // The moved token is not merely filed: the service accepts it.
  EXPECT_EQ(call_json(get("/social_code")), (json{{"ok", true}, {"code", "ABCD1234"}}));
}

TEST_F(Session, WithoutAKeyringTheSignInLastsThisRunOnly) {
  // Set before the reset, so that the account meets an unavailable keyring from its start and
  // reports sessionOnly even before a sign-in.
  vault->unavailable = true;
  reset_social_account();
  EXPECT_EQ(status()["sessionOnly"], true);
  expect_sign_in_for_this_run_only();
}

}  // namespace
}  // namespace vyr::test
